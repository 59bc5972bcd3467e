#pragma once

#include <string_view>
#include <utility>

namespace quenmarta {

// Owns one open file descriptor and closes it once: when it goes away, when
// it is given another one, or on Close(). Moves hand the descriptor on.
class UniqueFd {
 public:
  UniqueFd() noexcept = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  // The descriptor, or -1 when none is held.
  int Get() const noexcept { return fd_; }
  bool IsOpen() const noexcept { return fd_ >= 0; }
  explicit operator bool() const noexcept { return IsOpen(); }

  // Gives up ownership without closing: the caller closes what is returned.
  [[nodiscard]] int Release() noexcept { return std::exchange(fd_, -1); }

  // Closes the descriptor held, ignoring errors, and holds `fd` instead.
  void Reset(int fd = -1) noexcept;

  // Closes the descriptor held now. False, with errno set, when close
  // reports an error (some file systems report a failed write only there);
  // the descriptor is gone either way. True when none was held.
  [[nodiscard]] bool Close() noexcept;

 private:
  int fd_ = -1;
};

// Writes every byte of `bytes` to `fd`: again when a signal interrupts the
// call, and on from where a short write stopped. False, with errno set, when
// a write fails; a write that takes nothing counts as ENOSPC. Some bytes may
// have been written before a failure.
[[nodiscard]] bool WriteAll(int fd, std::string_view bytes) noexcept;

}  // namespace quenmarta
