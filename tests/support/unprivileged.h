#pragma once

// Permission cases that mean the same whoever runs the tests. Root reads and writes every file, so
// a file without read permission tests nothing as root; run as root (as CI does), such a case runs
// with the file-system identity of an unprivileged user, its folder given to that user first. Run
// as anyone else, the case simply runs. Either way one run covers it.
//
// The identity is changed for the calling thread (setfsuid), not by forking a child that calls
// setuid: a forked copy of a test with windows hangs in the toolkit's painting threads, which a
// child does not inherit. File-system checks use this identity, and a change of it from root drops
// the capabilities that override file permissions; threads started meanwhile inherit it.

#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

namespace support {

/// The user and group a root run takes on: "nobody" and "nogroup" on Debian.
constexpr uid_t kUnprivilegedUser = 65534;
constexpr gid_t kUnprivilegedGroup = 65534;

/// Runs `body` as an unprivileged user where files are concerned, the folder `folder` (made
/// beforehand, with what is in it) then that user's. As another user than root, runs it as it is.
inline void asUnprivileged(const std::string& folder, const std::function<void()>& body) {
    if (geteuid() != 0) {
        body();
        return;
    }
    std::error_code ec;
    (void)!lchown(folder.c_str(), kUnprivilegedUser, kUnprivilegedGroup);
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec))
        (void)!lchown(e.path().c_str(), kUnprivilegedUser, kUnprivilegedGroup);
    setfsgid(kUnprivilegedGroup);
    setfsuid(kUnprivilegedUser);
    // setfsuid reports the identity before the call; asking again with -1 shows the one now.
    const bool dropped = static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1))) == kUnprivilegedUser;
    if (dropped) body();
    setfsuid(0);
    setfsgid(0);
    ASSERT_TRUE(dropped) << "could not take on the identity of an unprivileged user";
}

}  // namespace support
