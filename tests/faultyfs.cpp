// SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
// SPDX-License-Identifier: MIT

// A FUSE file system that keeps its files in memory and fails where network and FUSE file
// systems fail late: close() (the FUSE flush), or fsync()/fdatasync(), with the errno given.
// Every write before that succeeds. Used by the fault tests; one directory level, run in the
// foreground and single-threaded:
//
//   faultyfs --fail=close|fsync --errno=EIO|ENOSPC|EDQUOT -f -s MOUNTPOINT

#define FUSE_USE_VERSION 31

#include <fuse.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// One file's bytes and mode. The handlers look entries up in the map below by the path FUSE passes
// and share them without a lock, which is why the mount has to run single-threaded.
struct File
{
    std::string data;
    mode_t mode = S_IFREG | 0644;
};

// Keys keep the leading slash of the FUSE path, such as "/x.wav". The root directory has no entry
// of its own.
std::map<std::string, File> files;
std::string failIn;
int failWith = EIO;

int fsGetattr(const char *path, struct stat *st, struct fuse_file_info *)
{
    // Fields not set below stay zero, the timestamps among them.
    std::memset(st, 0, sizeof *st);
    st->st_uid = ::getuid();
    st->st_gid = ::getgid();
    if (std::strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    const auto it = files.find(path);
    if (it == files.end())
        return -ENOENT;
    st->st_mode = it->second.mode;
    st->st_nlink = 1;
    st->st_size = off_t(it->second.data.size());
    return 0;
}

int fsReaddir(const char *path, void *buffer, fuse_fill_dir_t fill, off_t, struct fuse_file_info *,
              enum fuse_readdir_flags)
{
    if (std::strcmp(path, "/") != 0)
        return -ENOENT;
    fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags(0));
    fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags(0));
    // The key "/x.wav" is listed as "x.wav", since a directory entry must not contain a slash.
    for (const auto &entry : files)
        fill(buffer, entry.first.c_str() + 1, nullptr, 0, fuse_fill_dir_flags(0));
    return 0;
}

int fsCreate(const char *path, mode_t mode, struct fuse_file_info *info)
{
    // Inserts an empty file or picks up the one already there, whose bytes survive unless O_TRUNC
    // is set.
    File &file = files[path];
    file.mode = S_IFREG | (mode & 07777);
    if (info->flags & O_TRUNC)
        file.data.clear();
    return 0;
}

int fsOpen(const char *path, struct fuse_file_info *info)
{
    const auto it = files.find(path);
    if (it == files.end())
        return -ENOENT;
    if (info->flags & O_TRUNC)
        it->second.data.clear();
    return 0;
}

int fsRead(const char *path, char *buffer, size_t size, off_t offset, struct fuse_file_info *)
{
    const auto it = files.find(path);
    if (it == files.end())
        return -ENOENT;
    const std::string &data = it->second.data;
    if (size_t(offset) >= data.size())
        return 0;
    // A read across the end is cut short: 4096 bytes asked at offset 8 of a 10-byte file give 2.
    const size_t n = std::min(size, data.size() - size_t(offset));
    std::memcpy(buffer, data.data() + offset, n);
    return int(n);
}

int fsWrite(const char *path, const char *buffer, size_t size, off_t offset,
            struct fuse_file_info *)
{
    const auto it = files.find(path);
    if (it == files.end())
        return -ENOENT;
    std::string &data = it->second.data;
    // Grows the file but never shrinks it, so rewriting a header at offset 0 keeps the rest.
    // Writing 5 bytes at offset 10 of a 4-byte file makes it 15 long, with zeros in bytes 4 to 9.
    if (data.size() < size_t(offset) + size)
        data.resize(size_t(offset) + size);
    std::memcpy(&data[size_t(offset)], buffer, size);
    return int(size);
}

int fsTruncate(const char *path, off_t size, struct fuse_file_info *)
{
    const auto it = files.find(path);
    if (it == files.end())
        return -ENOENT;
    it->second.data.resize(size_t(size));
    return 0;
}

int fsUnlink(const char *path)
{
    return files.erase(path) ? 0 : -ENOENT;
}

int fsRename(const char *from, const char *to, unsigned int)
{
    const auto it = files.find(from);
    if (it == files.end())
        return -ENOENT;
    // Copied before the erase, which invalidates the iterator. Assigning to the target key
    // replaces a file of that name, as rename() does.
    File moved = it->second;
    files.erase(it);
    files[to] = moved;
    return 0;
}

int fsUtimens(const char *, const struct timespec *, struct fuse_file_info *)
{
    return 0;
}

// FUSE calls this on each close() of a descriptor and hands its result to that close(). The bytes
// written stay in the map, so they can still be read after the error.
int fsFlush(const char *, struct fuse_file_info *)
{
    return failIn == "close" ? -failWith : 0;
}

// The datasync flag is not looked at, so fsync() and fdatasync() get the same answer.
int fsFsync(const char *, int, struct fuse_file_info *)
{
    return failIn == "fsync" ? -failWith : 0;
}

} // namespace

int main(int argc, char **argv)
{
    // The program name and the arguments not handled here go on to fuse_main(), which does not
    // know the two options taken out.
    std::vector<char *> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--fail=", 0) == 0) {
            failIn = arg.substr(7);
        } else if (arg.rfind("--errno=", 0) == 0) {
            const std::string name = arg.substr(8);
            failWith = name == "ENOSPC" ? ENOSPC : name == "EDQUOT" ? EDQUOT : EIO;
        } else {
            rest.push_back(argv[i]);
        }
    }
    struct fuse_operations operations = {};
    operations.getattr = fsGetattr;
    operations.readdir = fsReaddir;
    operations.create = fsCreate;
    operations.open = fsOpen;
    operations.read = fsRead;
    operations.write = fsWrite;
    operations.truncate = fsTruncate;
    operations.unlink = fsUnlink;
    operations.rename = fsRename;
    operations.utimens = fsUtimens;
    operations.flush = fsFlush;
    operations.fsync = fsFsync;
    return fuse_main(int(rest.size()), rest.data(), &operations, nullptr);
}
