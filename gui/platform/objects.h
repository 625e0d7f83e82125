// Objects: reference counting as Foundation does it.
//
// An object starts with one reference, `retain` adds one, `release` drops one
// and destroys the object at zero, `autorelease` hands one reference to the
// innermost autorelease pool, which releases it when the pool is drained. A
// pool that is never drained keeps what it holds reachable for the life of the
// process.
//
// Making an object is two steps, as on the platform: `new T` (allocation, with
// all members zero or default) and an initialiser method that returns the
// object, or nullptr after releasing it when it cannot be initialised.
// `platform_new<T>()` is the platform's `new`: allocation and the class's
// default initialiser `init`.
#pragma once

typedef double CGFloat;
typedef long NSInteger;
typedef unsigned long NSUInteger;

class NSObject {
 public:
  NSObject();
  NSObject(const NSObject&) = delete;
  NSObject& operator=(const NSObject&) = delete;

  // The default initialiser; subclasses with a designated initialiser route
  // it there. Returns this, or nullptr after releasing the object.
  virtual NSObject* init();

  NSObject* retain();
  void release();
  NSObject* autorelease();
  unsigned long retainCount() const { return refs_; }

 protected:
  // Only release destroys an object.
  virtual ~NSObject();

 private:
  unsigned long refs_ = 1;
};

// Allocates a T and runs its default initialiser.
template <class T>
T* platform_new() {
  return static_cast<T*>((new T)->init());
}

class NSAutoreleasePool : public NSObject {
 public:
  // Becomes the innermost pool.
  NSObject* init() override;
  // Releases what the pool holds, once per autorelease, then the pool itself.
  void drain();
  void addObject(NSObject* object);

 protected:
  ~NSAutoreleasePool() override;

 private:
  struct Held;
  Held* held_ = nullptr;
};

namespace platform {

// Objects made and not yet destroyed, of every class of the layer except the
// autorelease pools (which the editor never drains).
long live_objects();

}  // namespace platform

// Foundation's string: text kept as UTF-16 code units.
typedef unsigned short unichar;

constexpr NSUInteger NSASCIIStringEncoding = 1;
constexpr NSUInteger NSUTF8StringEncoding = 4;

class NSString : public NSObject {
 public:
  // The text of `length` bytes in `encoding` (UTF-8 or ASCII). Bytes that are
  // not valid in the encoding give nullptr, the object released.
  NSString* initWithBytes(const void* bytes, NSUInteger length, NSUInteger encoding);
  // UTF-16 code units, as given (no encoding check).
  NSString* initWithCharacters(const unichar* characters, NSUInteger length);

  NSUInteger length() const;
  // The code unit at `index`; 0 beyond the end (the platform would raise).
  unichar characterAtIndex(NSUInteger index) const;
  // The text as UTF-8, valid while the string lives.
  const char* UTF8String() const;

 protected:
  ~NSString() override;

 private:
  struct Text;
  Text* text_ = nullptr;
};
