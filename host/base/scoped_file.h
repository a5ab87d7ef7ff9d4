// ScopedFile: the owner of one stdio stream, closed when the owner goes. A
// writer that must know its data reached the file calls Close() and checks
// it; the destructor closes without reporting.
#ifndef HOST_BASE_SCOPED_FILE_H_
#define HOST_BASE_SCOPED_FILE_H_

#include <cstdio>

namespace vesk_host {

class ScopedFile {
 public:
  ScopedFile() = default;
  explicit ScopedFile(std::FILE* file) : file_(file) {}
  ~ScopedFile() { Close(); }
  ScopedFile(ScopedFile&& other) noexcept : file_(other.file_) {
    other.file_ = nullptr;
  }
  ScopedFile& operator=(ScopedFile&& other) noexcept {
    if (this != &other) {
      Close();
      file_ = other.file_;
      other.file_ = nullptr;
    }
    return *this;
  }
  ScopedFile(const ScopedFile&) = delete;
  ScopedFile& operator=(const ScopedFile&) = delete;

  std::FILE* get() const { return file_; }
  explicit operator bool() const { return file_ != nullptr; }

  // Flushes and closes the stream; false (errno set) when that failed, so
  // buffered data may be lost. True when there was no stream.
  bool Close() {
    if (file_ == nullptr) return true;
    std::FILE* file = file_;
    file_ = nullptr;
    return std::fclose(file) == 0;
  }

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace vesk_host

#endif  // HOST_BASE_SCOPED_FILE_H_
