/*
 * Replaces, reads, removes and sets aside single files so that a crash does not leave a
 * half-written one under the real name. A write fills a randomly named sibling, flushes it and
 * only then renames it to the final name; the folder is synced last, because that is where the
 * name is stored. Failures come back as text built from errno, while a small owner class closes
 * descriptors on early returns. The clean-up of leftovers recognises siblings by the prefix the
 * writer uses, so both must keep sharing it.
 */
#include "settings/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvane::app {
namespace fs = std::filesystem;
namespace {

// The error number is passed by value, so errno is read before the strings are built here;
// allocation could otherwise change it.
std::string errno_text(std::string_view what, const fs::path& path, int error) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(error);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // close() reports the last write errors of some file systems; it must be looked at.
  int release_and_close() {
    const int r = ::close(fd_);
    // The number is forgotten even when close fails: Linux has released it by then, and a second
    // close in the destructor could hit a descriptor opened since.
    fd_ = -1;
    return r;
  }

 private:
  int fd_;
};

std::expected<void, std::string> sync_dir(const fs::path& dir) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(errno_text("cannot open folder", dir, errno));
  if (::fsync(fd.get()) != 0) return std::unexpected(errno_text("cannot sync folder", dir, errno));
  return {};
}

// Recursion makes the outermost missing folder first: for /a/b/c with only /a present, b is made,
// then c. EEXIST passes because another process may create the folder between the check and mkdir.
std::expected<void, std::string> make_dirs(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    if (auto made = make_dirs(dir.parent_path()); !made) return made;
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(errno_text("cannot create folder", dir, errno));
  return {};
}

// A write may take fewer bytes than asked: if 4 of 10 are taken, the view shrinks to the last 6
// and the loop goes on. After EINTR nothing was taken, so the same view is tried again.
std::expected<void, std::string> write_all(int fd, std::string_view bytes, const fs::path& path) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text("cannot write", path, errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// The temporary siblings of `path` are named this plus mkstemp's six letters or digits.
std::string temporary_prefix(const fs::path& path) { return "." + path.filename().string() + "."; }

// For settings.json the prefix is ".settings.json." (15 characters), so ".settings.json.aB3xY9"
// with 21 matches, while ".settings.json.bak" with 18 does not.
bool is_temporary_of(std::string_view entry, std::string_view prefix) {
  constexpr std::size_t random_chars = 6;
  if (entry.size() != prefix.size() + random_chars || !entry.starts_with(prefix)) return false;
  for (const char c : entry.substr(prefix.size())) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
}

}  // namespace

std::expected<void, std::string> write_file_atomically(const fs::path& path, std::string_view bytes,
                                                       const AtomicWriteHooks& hooks) {
  const fs::path dir = path.parent_path();
  if (auto made = make_dirs(dir); !made) return made;

  // mkstemp gives a name nobody else holds, in the same folder so the rename stays on one
  // file system and is atomic.
  std::string name = (dir / (temporary_prefix(path) + "XXXXXX")).string();
  const int raw = ::mkostemp(name.data(), O_CLOEXEC);
  if (raw < 0) return std::unexpected(errno_text("cannot create a file in", dir, errno));
  // mkostemp has replaced the X's inside name, so the path must be taken after the call.
  const fs::path temporary(name);
  Fd fd(raw);
  // The reason is built as an argument, so its errno is read before unlink can change it.
  const auto fail = [&](std::string reason) -> std::expected<void, std::string> {
    ::unlink(temporary.c_str());
    return std::unexpected(std::move(reason));
  };
  // The mode of a created file is narrowed by the umask; fchmod sets exactly 0600, and does so
  // before any content is written.
  if (::fchmod(fd.get(), 0600) != 0) return fail(errno_text("cannot set mode", temporary, errno));
  if (auto written = write_all(fd.get(), bytes, temporary); !written) return fail(written.error());
  // Data first, name second: if the rename reached the disk before the bytes, a power cut could
  // leave the final name on an empty or partial file.
  if (::fsync(fd.get()) != 0) return fail(errno_text("cannot sync", temporary, errno));
  if (fd.release_and_close() != 0) return fail(errno_text("cannot close", temporary, errno));
  if (hooks.before_rename) hooks.before_rename(temporary);
  if (::rename(temporary.c_str(), path.c_str()) != 0)
    return fail(errno_text("cannot rename over", path, errno));
  return sync_dir(dir);
}

std::expected<std::optional<std::string>, std::string> read_whole_file(const fs::path& path,
                                                                       std::size_t max_bytes) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer, and start-up
  // with it. Whatever is not a regular file is refused before anything is read from it.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::optional<std::string>{};
    return std::unexpected(errno_text("cannot open", path, errno));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno_text("cannot stat", path, errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(path.string() + " is not a regular file");
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
    return std::unexpected(errno_text("cannot read", path, errno));
  std::string out;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text("cannot read", path, errno));
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
    // Counting what arrives also covers a file that grows during the read, and holds at most one
    // buffer beyond the limit. With max_bytes 100, a file of 100 bytes passes and one of 101 is
    // refused.
    if (out.size() > max_bytes)
      return std::unexpected(path.string() + " is larger than " + std::to_string(max_bytes) +
                             " bytes");
  }
  return std::optional<std::string>(std::move(out));
}

std::expected<void, std::string> remove_file(const fs::path& path) {
  if (::unlink(path.c_str()) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(errno_text("cannot remove", path, errno));
  }
  return sync_dir(path.parent_path());
}

fs::path set_aside_path(const fs::path& path) {
  fs::path bad = path;
  bad += ".bad";
  return bad;
}

std::expected<void, std::string> restrict_to_owner(const fs::path& path) {
  // Through a descriptor of the file itself: no symbolic link is followed, no FIFO waited on.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT || errno == ELOOP) return {};
    return std::unexpected(errno_text("cannot open", path, errno));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno_text("cannot read", path, errno));
  // The mask includes the set-ID and sticky bits, so 0644 and 04600 both go on to fchmod, while
  // exactly 0600 is left alone.
  if (!S_ISREG(st.st_mode) || (st.st_mode & 07777) == 0600) return {};
  if (::fchmod(fd.get(), 0600) != 0)
    return std::unexpected(errno_text("cannot set mode", path, errno));
  return {};
}

std::expected<void, std::string> set_aside(const fs::path& path) {
  const fs::path bad = set_aside_path(path);
  if (::rename(path.c_str(), bad.c_str()) != 0)
    return std::unexpected(errno_text("cannot rename", path, errno));
  if (auto restricted = restrict_to_owner(bad); !restricted) return restricted;
  return sync_dir(path.parent_path());
}

// A leftover looks the same as a temporary still being written, so this must not run during a
// write of the same path: that write's rename would find its file gone.
std::expected<void, std::string> remove_temporaries(const fs::path& path) {
  const fs::path dir = path.parent_path();
  const std::string prefix = temporary_prefix(path);
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return {};
    return std::unexpected("cannot list " + dir.string() + ": " + ec.message());
  }
  bool removed = false;
  std::string failure;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path entry = it->path();
    if (!is_temporary_of(entry.filename().string(), prefix)) continue;
    // Only what we could have made: a regular file, not whatever a name like ours points to.
    struct stat st {};
    if (::lstat(entry.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlink(entry.c_str()) == 0) {
      removed = true;
    } else if (errno != ENOENT && failure.empty()) {
      failure = errno_text("cannot remove", entry, errno);
    }
  }
  // On error increment(ec) yields the end iterator, so a listing cut short leaves the loop
  // normally and shows only in ec.
  if (ec && failure.empty()) failure = "cannot list " + dir.string() + ": " + ec.message();
  if (!failure.empty()) return std::unexpected(std::move(failure));
  return removed ? sync_dir(dir) : std::expected<void, std::string>{};
}

}  // namespace orvane::app
