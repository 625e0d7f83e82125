// OpenGL: pixel formats, contexts and the OpenGL view, plus glSwapAPPLE.
//
// The OpenGL is real: each NSOpenGLContext owns a compatibility-profile
// context from Mesa (EGL, surfaceless platform, no X server, no GPU) and draws
// into an offscreen framebuffer of its own, sized to its view's drawable: the
// view's bounds, times the window's backing scale when the view wants the
// best-resolution surface (saturated, and at most the largest renderbuffer
// OpenGL allows). makeCurrentContext binds that framebuffer; update resizes it
// to the view's current drawable; flushBuffer (and glSwapAPPLE, which flushes
// the current context) publishes the frame as the context's front image: a
// copy on the GPU side into a second framebuffer, as a window server takes
// it. A host or a test reads the front image as pixels, top row first, only
// when it asks, into a buffer kept between swaps.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <vector>

#include "views.h"

typedef uint32_t NSOpenGLPixelFormatAttribute;

// Pixel-format attributes. Those marked (value) are followed by a number.
constexpr NSOpenGLPixelFormatAttribute NSOpenGLPFADoubleBuffer = 5;
constexpr NSOpenGLPixelFormatAttribute NSOpenGLPFAColorSize = 8;       // (value)
constexpr NSOpenGLPixelFormatAttribute NSOpenGLPFAAlphaSize = 11;      // (value)
constexpr NSOpenGLPixelFormatAttribute NSOpenGLPFADepthSize = 12;      // (value)
constexpr NSOpenGLPixelFormatAttribute NSOpenGLPFAStencilSize = 13;    // (value)
constexpr NSOpenGLPixelFormatAttribute NSOpenGLPFASampleBuffers = 55;  // (value)
constexpr NSOpenGLPixelFormatAttribute NSOpenGLPFASamples = 56;        // (value)
constexpr NSOpenGLPixelFormatAttribute NSOpenGLPFAMultisample = 59;
constexpr NSOpenGLPixelFormatAttribute NSOpenGLPFAAccelerated = 73;
constexpr NSOpenGLPixelFormatAttribute NSOpenGLPFAOpenGLProfile = 99;  // (value)

class NSOpenGLPixelFormat : public NSObject {
 public:
  // A format with the zero-terminated attribute list. nullptr (the object
  // released) for an unknown attribute, a missing list, or while the test
  // setting refuses pixel formats.
  NSOpenGLPixelFormat* initWithAttributes(const NSOpenGLPixelFormatAttribute* attributes);
  // The list as given, without the terminating 0.
  const std::vector<NSOpenGLPixelFormatAttribute>& attributes() const { return attributes_; }

 private:
  friend class NSOpenGLView;
  std::vector<NSOpenGLPixelFormatAttribute> attributes_;
};

class NSOpenGLView;

// The pixels of the last frame flushed: RGBA bytes, top row first.
struct NSOpenGLFrontImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
  // The pixel at (x, y), y counted from the top; 0 outside the image.
  uint32_t pixel(int x, int y) const;  // 0xRRGGBBAA
};

class NSOpenGLContext : public NSObject {
 public:
  // A context for the format; nullptr (the object released) when Mesa gives
  // none or the test setting fails contexts. `share` is accepted, not used.
  NSOpenGLContext* initWithFormat(NSOpenGLPixelFormat* format, NSOpenGLContext* share);

  // Makes this context current on the thread, its framebuffer bound.
  void makeCurrentContext();
  // Resizes the framebuffer to the view's drawable (at once when current,
  // else at the next makeCurrentContext).
  void update();
  // Finishes the frame and publishes it as the front image (a copy on the
  // GPU side, nothing read back); counts a swap.
  void flushBuffer();

  static void clearCurrentContext();
  static NSOpenGLContext* currentContext();

  void setView(NSOpenGLView* view) { view_ = view; }
  NSOpenGLView* view() const { return view_; }

  // The last published frame, read back from the GPU when it has changed
  // since the last call (the pixels stay valid until the next swap and call).
  // Empty (0 x 0) while another thread holds the context current; a later
  // call reads it.
  const NSOpenGLFrontImage& frontImage() const;
  long swapCount() const { return swaps_; }
  // The framebuffer's size in pixels, as last sized.
  int drawableWidth() const { return fbo_w_; }
  int drawableHeight() const { return fbo_h_; }

 protected:
  ~NSOpenGLContext() override;

 private:
  void size_framebuffer();
  void read_front() const;

  void* egl_context_ = nullptr;
  NSOpenGLView* view_ = nullptr;
  unsigned fbo_ = 0, color_rb_ = 0, depth_rb_ = 0;
  int fbo_w_ = 0, fbo_h_ = 0;
  bool resize_pending_ = true;
  bool viewport_set_ = false;
  // The published frame: a framebuffer of its own, its size, and whether the
  // pixels of front_ are older than it.
  unsigned front_fbo_ = 0, front_rb_ = 0;
  int front_rb_w_ = 0, front_rb_h_ = 0;  // its storage
  int front_w_ = 0, front_h_ = 0;        // the frame published in it
  mutable bool front_stale_ = false;
  mutable NSOpenGLFrontImage front_;
  mutable std::vector<uint8_t> bottom_up_;  // the read-back, kept between reads
  long swaps_ = 0;
};

class NSOpenGLView : public NSView {
 public:
  // With the default pixel format.
  NSView* initWithFrame(NSRect frame) override;
  // With `format` (retained; the default format when nullptr); nullptr, the
  // view released, when no context can be made.
  virtual NSOpenGLView* initWithFrame(NSRect frame, NSOpenGLPixelFormat* format);

  NSOpenGLContext* openGLContext() const { return context_; }
  NSOpenGLPixelFormat* pixelFormat() const { return format_; }
  // The view's size or position changed; does nothing here.
  virtual void reshape();
  // Brings the context's drawable up to date.
  virtual void update();
  void setWantsBestResolutionOpenGLSurface(bool wants);
  bool wantsBestResolutionOpenGLSurface() const { return wantsBest_; }

  // The drawable's size in pixels: bounds, times the window's backing scale
  // with the best-resolution surface.
  int platformDrawableWidth() const;
  int platformDrawableHeight() const;

 protected:
  ~NSOpenGLView() override;

 private:
  double drawable_scale() const;

  NSOpenGLPixelFormat* format_ = nullptr;
  NSOpenGLContext* context_ = nullptr;
  bool wantsBest_ = false;
};

// Swaps the current context's drawable (flushBuffer); nothing when no context
// is current.
void glSwapAPPLE();
