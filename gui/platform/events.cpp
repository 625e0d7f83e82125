// Input events and tracking areas.
#include "events.h"

#include <cstring>

// Events and tracking areas copy their plain fields and own just the key text and the user info,
// released on destruction; window and owner are borrowed and must outlive their use here.
NSEvent* NSEvent::initWithFields(const platform::EventFields& fields, NSWindow* window) {
  fields_ = fields;
  const char* text = fields.characters != nullptr ? fields.characters : "";
  characters_ = (new NSString)->initWithBytes(text, std::strlen(text), NSUTF8StringEncoding);
  if (characters_ == nullptr)  // text that is not UTF-8 types nothing
    characters_ = (new NSString)->initWithCharacters(nullptr, 0);
  // The copied pointer still refers to the caller's buffer, which may go before the event does.
  fields_.characters = nullptr;  // the text lives in characters_
  window_ = window;
  return this;
}

NSEvent::~NSEvent() {
  // Null if the event was never initialised.
  if (characters_ != nullptr) characters_->release();
}

NSTrackingArea* NSTrackingArea::initWithRect(NSRect rect, NSUInteger options, NSResponder* owner,
                                             NSObject* userInfo) {
  rect_ = rect;
  options_ = options;
  owner_ = owner;
  userInfo_ = userInfo != nullptr ? userInfo->retain() : nullptr;
  return this;
}

NSTrackingArea::~NSTrackingArea() {
  if (userInfo_ != nullptr) userInfo_->release();
}
