/*
 * Looks up a user's groups in the user database and runs work under that user's credentials on a
 * separate thread. IdentityOf builds the identity from getpwuid_r and getgrouplist. RunAsUser
 * starts a thread that switches its own groups, effective gid and effective uid through raw system
 * calls. It then checks that the file-system ids followed, runs work only if every step succeeded,
 * and is joined before returning.
 */
#include "platform/process/user_identity.h"

#include <grp.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/sync/named_thread.h"

namespace vantric::platform {
namespace {

// The raw calls change only the calling thread; the libc wrappers would change every
// thread of the process.
int TakeIdentity(const UserIdentity& identity) {
    if (syscall(SYS_setgroups, identity.groups.size(), identity.groups.data()) != 0) return errno;
    // Groups and gid change before the uid, because once the effective uid leaves root the thread
    // can no longer change them.
    if (syscall(SYS_setresgid, -1, identity.gid, -1) != 0) return errno;
    if (syscall(SYS_setresuid, -1, identity.uid, -1) != 0) return errno;
    // setfsuid reports no error: read the ids back.
    if (static_cast<uid_t>(syscall(SYS_setfsuid, -1)) != identity.uid ||
        static_cast<gid_t>(syscall(SYS_setfsgid, -1)) != identity.gid)
        return EPERM;
    return 0;
}

}  // namespace

UserIdentity IdentityOf(uid_t uid, gid_t gid) {
    UserIdentity identity{uid, gid, {gid}};
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return identity;
    std::vector<gid_t> groups(64);
    int count = static_cast<int>(groups.size());
    // When 64 entries are too few, getgrouplist returns -1 and sets count to the number needed.
    // The second call then uses a buffer of exactly that size.
    if (getgrouplist(found->pw_name, gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        if (getgrouplist(found->pw_name, gid, groups.data(), &count) < 0) return identity;
    }
    groups.resize(static_cast<size_t>(count));
    identity.groups = std::move(groups);
    return identity;
}

std::optional<UserIdentity> IdentityOf(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
    return IdentityOf(uid, found->pw_gid);
}

std::string UserNameOf(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name) return {};
    return found->pw_name;
}

int RunAsUser(const UserIdentity& identity, const std::function<void()>& work) {
    if (geteuid() != 0 || identity.uid == 0) {
        work();
        return 0;
    }
    int error = 0;
    std::thread worker = StartThread("as user", [&] {
        error = TakeIdentity(identity);
        if (error == 0) work();
    });
    // If StartThread yields no joinable thread, work has not run, and the result is EAGAIN.
    if (!worker.joinable()) return EAGAIN;
    worker.join();
    return error;
}

}  // namespace vantric::platform
