// A user's identity (uid, primary group, supplementary groups) and running a piece of work
// with it: a root service reads and writes files for the desktop user with that user's
// rights, never its own.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantric::platform {

struct UserIdentity {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;  // the supplementary groups, gid included
};

// uid with primary group gid and the groups the user database lists for that user; a uid
// the database does not know gets gid alone.
UserIdentity IdentityOf(uid_t uid, gid_t gid);
// uid with the primary group of its user database entry; none when there is no entry.
std::optional<UserIdentity> IdentityOf(uid_t uid);

// The user database's name of uid; empty when it has none.
std::string UserNameOf(uid_t uid);

// Runs work with the effective and file-system uid and gid and the groups of identity, on a
// thread of its own (kernel credentials belong to a thread; the rest of the process keeps
// its own). The real and saved ids stay this process's, so the user cannot signal the
// thread. A process that is not root, or an identity that is root, runs work directly.
// 0, or the errno why the identity could not be taken; work has not run then.
int RunAsUser(const UserIdentity& identity, const std::function<void()>& work);

}  // namespace vantric::platform
