// The name a file a phone sends is stored under: its last component, never a folder.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "service/core/phone/file_receive.h"

namespace vantric::test {
namespace {

struct NameCase {
    std::u16string name;
    std::optional<std::string> safe;
};

TEST(SafeFileNameTest, KeepsOnlyTheLastComponent) {
    const NameCase cases[] = {
        {u"photo.jpg", "photo.jpg"}, {u"../x", "x"},          {u"..\\..\\evil.txt", "evil.txt"},
        {u"/etc/passwd", "passwd"},  {u"dir/", std::nullopt}, {u"..", std::nullopt},
        {u".", std::nullopt},        {u"", std::nullopt},     {std::u16string(u"a\0b", 3), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(service::SafeFileName(c.name), c.safe);
}

}  // namespace
}  // namespace vantric::test
