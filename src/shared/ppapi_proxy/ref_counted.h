// Intrusive reference counting for the proxy's module-side objects, and the
// counted reference that holds them. Counts are plain integers: the objects
// are used on the main thread only.
#ifndef SRC_SHARED_PPAPI_PROXY_REF_COUNTED_H_
#define SRC_SHARED_PPAPI_PROXY_REF_COUNTED_H_

#include <utility>

namespace vesk {
namespace subtle {

class RefCountedBase {
 public:
  RefCountedBase(const RefCountedBase&) = delete;
  RefCountedBase& operator=(const RefCountedBase&) = delete;

  int ref_count() const { return ref_count_; }

 protected:
  RefCountedBase() = default;
  ~RefCountedBase() = default;

  void AddRefBase() { ++ref_count_; }
  // True when the last reference is gone and the object must be destroyed.
  bool ReleaseBase() { return --ref_count_ == 0; }

 private:
  int ref_count_ = 0;
};

}  // namespace subtle

// Objects of T are destroyed through T's virtual destructor when their last
// reference is released.
template <typename T>
class RefCounted : public subtle::RefCountedBase {
 public:
  void AddRef() { AddRefBase(); }
  void Release() {
    if (ReleaseBase()) delete static_cast<T*>(this);
  }

 protected:
  RefCounted() = default;
  ~RefCounted() = default;
};

// A counted reference: adds a reference when set, releases it when cleared
// or destroyed.
template <typename T>
class scoped_refptr {
 public:
  scoped_refptr() = default;
  scoped_refptr(T* object) : object_(object) {  // NOLINT: implicit by design
    if (object_ != nullptr) object_->AddRef();
  }
  scoped_refptr(const scoped_refptr& other) : scoped_refptr(other.object_) {}
  template <typename U>
  scoped_refptr(const scoped_refptr<U>& other)  // NOLINT
      : scoped_refptr(other.get()) {}
  scoped_refptr(scoped_refptr&& other) : object_(other.object_) {
    other.object_ = nullptr;
  }
  ~scoped_refptr() { reset(); }

  scoped_refptr& operator=(const scoped_refptr& other) {
    scoped_refptr copy(other);  // safe for self-assignment
    std::swap(object_, copy.object_);
    return *this;
  }
  scoped_refptr& operator=(scoped_refptr&& other) {
    scoped_refptr moved(std::move(other));
    std::swap(object_, moved.object_);
    return *this;
  }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }

  void reset() {
    T* object = object_;
    object_ = nullptr;
    if (object != nullptr) object->Release();
  }

 private:
  T* object_ = nullptr;
};

}  // namespace vesk

#endif  // SRC_SHARED_PPAPI_PROXY_REF_COUNTED_H_
