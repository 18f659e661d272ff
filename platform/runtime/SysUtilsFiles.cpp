// Files and paths. Paths use '/' as the only delimiter.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/runtime/SysUtils.h"

namespace plat {

bool FileExists(const String& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const String& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Uses lstat, so a symbolic link is removed itself and never its target. A link that points at a
// directory can still be deleted, but a real directory, an empty path or a missing entry returns
// false.
bool DeleteFile(const String& path) {
    struct stat st;
    if (path.empty() || ::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    return ::unlink(path.c_str()) == 0;
}

// Like the platform's, a rename never replaces an existing file: callers that mean to replace
// one say so by deleting it first (or use the safe-save stream, which renames over on purpose).
bool RenameFile(const String& oldName, const String& newName) {
    if (oldName.empty() || newName.empty()) return false;
#ifdef RENAME_NOREPLACE
    // RENAME_NOREPLACE makes the no-replace check and the move one step. EINVAL or ENOSYS means
    // the filesystem or kernel lacks the flag, so the code falls through to a separate existence
    // check. Any other error is a real failure.
    if (::renameat2(AT_FDCWD, oldName.c_str(), AT_FDCWD, newName.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
#endif
    struct stat st;
    // lstat counts a dangling symbolic link at the target as an existing name too.
    if (::lstat(newName.c_str(), &st) == 0) return false;
    return std::rename(oldName.c_str(), newName.c_str()) == 0;
}

String ExtractFileName(const String& path) {
    std::size_t p = path.rfind('/');
    return p == String::npos ? path : path.substr(p + 1);
}

String ExtractFilePath(const String& path) {
    std::size_t p = path.rfind('/');
    return p == String::npos ? String() : path.substr(0, p + 1);
}

// Only a dot after the last '/' starts an extension. "a.tar.gz" gives ".gz", "dir.d/file" gives
// "", and ".profile" gives all of ".profile".
String ExtractFileExt(const String& path) {
    std::size_t p = path.rfind('.');
    std::size_t slash = path.rfind('/');
    if (p == String::npos || (slash != String::npos && p < slash)) return String();
    return path.substr(p);
}

// With no extension, `ext` is appended as is, so it must carry its own dot.
String ChangeFileExt(const String& path, const String& ext) {
    std::size_t p = path.rfind('.');
    std::size_t slash = path.rfind('/');
    if (p == String::npos || (slash != String::npos && p < slash)) return path + ext;
    return path.substr(0, p) + ext;
}

String IncludeTrailingPathDelimiter(const String& path) {
    if (!path.empty() && path.back() == '/') return path;
    return path + '/';
}

String ExcludeTrailingPathDelimiter(const String& path) {
    // The size check keeps the root "/" as it is instead of turning it into an empty string.
    if (path.size() > 1 && path.back() == '/') return path.substr(0, path.size() - 1);
    return path;
}

String GetTempDir() {
    // An empty TMPDIR is treated like an unset one.
    const char* env = std::getenv("TMPDIR");
    String dir = (env && *env) ? String(env) : String("/tmp");
    return IncludeTrailingPathDelimiter(dir);
}

} // namespace plat
