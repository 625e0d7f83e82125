// Reference counting, autorelease pools and strings.
#include "objects.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Counts the owners of each object and destroys it when the last one lets go; a pool postpones
// that release until it is drained. Construction and destruction keep one total of live objects,
// from which the pools still on the stack are subtracted for the reported figure. Strings are
// checked and converted to both encodings when they are initialised, and are only read after that.
long live_count = 0;

// The pools in the order they were made; the last one is the innermost.
// Never destroyed, so that an undrained pool and what it holds stay
// reachable to the very end of the process.
std::vector<NSAutoreleasePool*>& pool_stack() {
  static auto* stack = new std::vector<NSAutoreleasePool*>;
  return *stack;
}

// Autoreleased while no pool existed: kept, as the platform leaks them too.
std::vector<NSObject*>& strays() {
  static auto* kept = new std::vector<NSObject*>;
  return *kept;
}

}  // namespace

NSObject::NSObject() { live_count++; }

NSObject::~NSObject() { live_count--; }

NSObject* NSObject::init() { return this; }

NSObject* NSObject::retain() {
  refs_++;
  return this;
}

// The object may be gone when this returns, so a caller that still needs it must hold another
// reference.
void NSObject::release() {
  if (--refs_ == 0) delete this;
}

// The count stays as it is: the caller's reference passes to the pool. An object retained once
// after creation and then autoreleased stands at 2, and at 1 after the drain.
NSObject* NSObject::autorelease() {
  std::vector<NSAutoreleasePool*>& stack = pool_stack();
  if (stack.empty())
    strays().push_back(this);
  else
    stack.back()->addObject(this);
  return this;
}

struct NSAutoreleasePool::Held {
  std::vector<NSObject*> objects;
};

NSObject* NSAutoreleasePool::init() {
  held_ = new Held;
  pool_stack().push_back(this);
  return this;
}

void NSAutoreleasePool::addObject(NSObject* object) {
  if (held_ != nullptr) held_->objects.push_back(object);
}

void NSAutoreleasePool::drain() {
  std::vector<NSAutoreleasePool*>& stack = pool_stack();
  // Once the pool is off the stack, an autorelease made by a destructor in the loop below goes to
  // the next pool out, or to strays when none is left. Removal is by value, so a pool that is not
  // the innermost can be drained too.
  stack.erase(std::remove(stack.begin(), stack.end(), this), stack.end());
  if (held_ != nullptr) {
    // Releasing may autorelease more into this pool's list; take it first.
    std::vector<NSObject*> objects;
    objects.swap(held_->objects);
    for (NSObject* o : objects) o->release();
  }
  release();
}

NSAutoreleasePool::~NSAutoreleasePool() { delete held_; }

namespace platform {

// Pools are objects and so are in live_count: three strings and two undrained pools make 5, less 2
// on the stack, giving 3.
long live_objects() {
  // Every live pool is on the stack (drain takes it off before it goes).
  return live_count - static_cast<long>(pool_stack().size());
}

}  // namespace platform

// ---- NSString ----------------------------------------------------------------

struct NSString::Text {
  std::u16string units;
  std::string utf8;
};

namespace {

// Decodes strict UTF-8 (no overlongs, no surrogates, at most U+10FFFF) into
// UTF-16; false on any invalid sequence.
bool utf8_to_utf16(const unsigned char* s, size_t n, std::u16string& out) {
  size_t i = 0;
  while (i < n) {
    unsigned c = s[i];
    unsigned cp;
    size_t len;
    // C0 and C1 could only start overlong forms, F5 and above would pass U+10FFFF, and 80 to BF
    // are continuation bytes, so they all end in the last branch.
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
      cp = c & 0x1F;
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      cp = c & 0x0F;
      len = 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      cp = c & 0x07;
      len = 4;
    } else {
      return false;
    }
    // Must come before the loop, which would otherwise read past the end on a sequence cut short.
    if (i + len > n) return false;
    for (size_t k = 1; k < len; k++) {
      unsigned cc = s[i + k];
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Catches what the lead byte alone cannot show: E0 80 80 decodes to 0, ED A0 80 to D800, and
    // F4 90 80 80 to 110000.
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    // U+1F600 leaves F600 after the subtraction; its upper bits 3D give D83D and its lower ten
    // bits 200 give DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return true;
}

std::string utf16_to_utf8(const std::u16string& u) {
  std::string out;
  for (size_t i = 0; i < u.size(); i++) {
    unsigned cp = u[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < u.size() && u[i + 1] >= 0xDC00 &&
        u[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (u[i + 1] - 0xDC00);
      i++;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      // initWithCharacters lets these through, so the UTF-8 form holds a replacement character
      // where the UTF-16 form keeps the original unit.
      cp = 0xFFFD;  // a lone surrogate
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

}  // namespace

NSString* NSString::initWithBytes(const void* bytes, NSUInteger length, NSUInteger encoding) {
  const unsigned char* s = static_cast<const unsigned char*>(bytes);
  std::u16string units;
  // A null pointer with length 0 is a valid empty string, but the encoding must still be one of
  // the two known.
  bool ok = (bytes != nullptr || length == 0);
  if (ok && encoding == NSUTF8StringEncoding) {
    ok = utf8_to_utf16(s, length, units);
  } else if (ok && encoding == NSASCIIStringEncoding) {
    for (NSUInteger i = 0; ok && i < length; i++) {
      ok = s[i] < 0x80;
      units.push_back(static_cast<char16_t>(s[i]));
    }
  } else {
    ok = false;
  }
  if (!ok) {
    // The caller must go on with the returned pointer, not the one from new, since this may
    // destroy the object.
    release();
    return nullptr;
  }
  text_ = new Text{units, utf16_to_utf8(units)};
  return this;
}

NSString* NSString::initWithCharacters(const unichar* characters, NSUInteger length) {
  if (characters == nullptr && length != 0) {
    release();
    return nullptr;
  }
  std::u16string units(reinterpret_cast<const char16_t*>(characters), length);
  text_ = new Text{units, utf16_to_utf8(units)};
  return this;
}

NSUInteger NSString::length() const { return text_ ? text_->units.size() : 0; }

unichar NSString::characterAtIndex(NSUInteger index) const {
  if (text_ == nullptr || index >= text_->units.size()) return 0;
  return text_->units[index];
}

// Text containing U+0000 appears to end there when read as a C string, though length() counts all
// its units.
const char* NSString::UTF8String() const { return text_ ? text_->utf8.c_str() : ""; }

NSString::~NSString() { delete text_; }
