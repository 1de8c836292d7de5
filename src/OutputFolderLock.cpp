#include "OutputFolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

std::string reason(int error) {
    return std::strerror(error);
}

// The lock file is removed when a run ends. A process that opened it just before could then
// hold a lock on a file that no longer has the name, while a third creates a new one: the
// lock counts only when the name still leads to the locked file.
bool still_named(int fd, const std::string& path) {
    struct stat opened {};
    struct stat named {};
    return fstat(fd, &opened) == 0 && stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

}  // namespace

OutputFolderLock::OutputFolderLock(const std::string& folder) : path(folder + "/" + lock_file_name) {
    while (true) {
        const int opened = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (opened < 0) {
            const int error = errno;
            if (error == EROFS || error == EACCES || error == EPERM) return;
            throw std::runtime_error("cannot create the lock file " + path + ": " + reason(error));
        }
        if (flock(opened, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            close(opened);
            if (error == EWOULDBLOCK)
                throw OutputFolderBusy("the output folder " + folder +
                                       " is in use by another run of the program (it holds " + path + ")");
            throw std::runtime_error("cannot lock " + path + ": " + reason(error));
        }
        if (still_named(opened, path)) {
            fd = opened;
            return;
        }
        close(opened);
    }
}

OutputFolderLock::~OutputFolderLock() {
    if (fd < 0) return;
    // Removed while still locked, so no other run can take the lock on the old file.
    unlink(path.c_str());
    close(fd);
}
