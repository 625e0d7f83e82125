// OpenGL over EGL: one shared surfaceless display, a compatibility-profile
// context per NSOpenGLContext, each drawing into its own framebuffer object.
#include "gl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "internal.h"
#include "windows.h"

namespace {

// ---- The EGL display and the framebuffer entry points -----------------------

struct Egl {
  EGLDisplay display = EGL_NO_DISPLAY;
  bool tried = false;
  PFNGLGENFRAMEBUFFERSPROC genFramebuffers = nullptr;
  PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers = nullptr;
  PFNGLBINDFRAMEBUFFERPROC bindFramebuffer = nullptr;
  PFNGLFRAMEBUFFERRENDERBUFFERPROC framebufferRenderbuffer = nullptr;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus = nullptr;
  PFNGLGENRENDERBUFFERSPROC genRenderbuffers = nullptr;
  PFNGLDELETERENDERBUFFERSPROC deleteRenderbuffers = nullptr;
  PFNGLBINDRENDERBUFFERPROC bindRenderbuffer = nullptr;
  PFNGLRENDERBUFFERSTORAGEPROC renderbufferStorage = nullptr;
  PFNGLBINDBUFFERPROC bindBuffer = nullptr;
  PFNGLBLITFRAMEBUFFERPROC blitFramebuffer = nullptr;
};

template <class F>
bool load(F& f, const char* name) {
  f = reinterpret_cast<F>(eglGetProcAddress(name));
  return f != nullptr;
}

// Opened once and kept for the process (Mesa's display outlives contexts).
Egl* egl() {
  static Egl e;
  if (e.tried) return e.display != EGL_NO_DISPLAY ? &e : nullptr;
  e.tried = true;
  auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (getPlatformDisplay == nullptr) return nullptr;
  EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (d == EGL_NO_DISPLAY || !eglInitialize(d, nullptr, nullptr)) return nullptr;
  bool ok = load(e.genFramebuffers, "glGenFramebuffers") &&
            load(e.deleteFramebuffers, "glDeleteFramebuffers") &&
            load(e.bindFramebuffer, "glBindFramebuffer") &&
            load(e.framebufferRenderbuffer, "glFramebufferRenderbuffer") &&
            load(e.checkFramebufferStatus, "glCheckFramebufferStatus") &&
            load(e.genRenderbuffers, "glGenRenderbuffers") &&
            load(e.deleteRenderbuffers, "glDeleteRenderbuffers") &&
            load(e.bindRenderbuffer, "glBindRenderbuffer") &&
            load(e.renderbufferStorage, "glRenderbufferStorage") &&
            load(e.bindBuffer, "glBindBuffer") && load(e.blitFramebuffer, "glBlitFramebuffer");
  if (!ok) return nullptr;
  e.display = d;
  return &e;
}

// The bound client API is the calling thread's own: bound before every
// context is made and made current, so that any thread can do either.
bool bind_gl_api() { return eglBindAPI(EGL_OPENGL_API) == EGL_TRUE; }

// A drawable extent in pixels: truncated, 0 for no number or below 0,
// saturating at INT_MAX (the framebuffer then clamps it to what OpenGL takes).
int drawable_pixels(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<int>(v);
}

// The largest renderbuffer side the current context takes.
int max_renderbuffer_size() {
  GLint max = 0;
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &max);
  return max > 0 ? max : 1;
}

thread_local NSOpenGLContext* current_context = nullptr;

// Makes `ctx` current for the duration of a scope and restores whatever was
// current before (possibly nothing). `ok` tells whether `ctx` is current:
// it cannot be while another thread holds it current.
class ScopedCurrent {
 public:
  ScopedCurrent(EGLDisplay d, EGLContext ctx)
      : display_(d), previous_(eglGetCurrentContext()), switched_(previous_ != ctx) {
    if (switched_) ok_ = eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx) == EGL_TRUE;
  }
  ~ScopedCurrent() {
    if (switched_ && ok_) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, previous_);
  }
  bool ok() const { return ok_; }

 private:
  EGLDisplay display_;
  EGLContext previous_;
  bool switched_;
  bool ok_ = true;
};

bool takes_value(NSOpenGLPixelFormatAttribute a) {
  switch (a) {
    case NSOpenGLPFAColorSize:
    case NSOpenGLPFAAlphaSize:
    case NSOpenGLPFADepthSize:
    case NSOpenGLPFAStencilSize:
    case NSOpenGLPFASampleBuffers:
    case NSOpenGLPFASamples:
    case NSOpenGLPFAOpenGLProfile:
      return true;
    default:
      return false;
  }
}

bool is_flag(NSOpenGLPixelFormatAttribute a) {
  return a == NSOpenGLPFADoubleBuffer || a == NSOpenGLPFAMultisample || a == NSOpenGLPFAAccelerated;
}

}  // namespace

// ---- NSOpenGLPixelFormat ------------------------------------------------------

NSOpenGLPixelFormat* NSOpenGLPixelFormat::initWithAttributes(
    const NSOpenGLPixelFormatAttribute* attributes) {
  bool ok = attributes != nullptr && !platform::pixel_formats_refused();
  for (const NSOpenGLPixelFormatAttribute* a = attributes; ok && *a != 0; a++) {
    if (takes_value(*a)) {
      attributes_.push_back(*a);
      a++;
      attributes_.push_back(*a);  // the value (which may be 0)
    } else if (is_flag(*a)) {
      attributes_.push_back(*a);
    } else {
      ok = false;
    }
  }
  if (!ok) {
    release();
    return nullptr;
  }
  return this;
}

// ---- NSOpenGLFrontImage -------------------------------------------------------

uint32_t NSOpenGLFrontImage::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// ---- NSOpenGLContext ------------------------------------------------------------

NSOpenGLContext* NSOpenGLContext::initWithFormat(NSOpenGLPixelFormat* format, NSOpenGLContext*) {
  Egl* e = egl();
  if (format == nullptr || e == nullptr || platform::gl_contexts_fail()) {
    release();
    return nullptr;
  }
  const EGLint attribs[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                            EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
  if (!bind_gl_api()) {
    release();
    return nullptr;
  }
  EGLContext ctx = eglCreateContext(e->display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attribs);
  if (ctx == EGL_NO_CONTEXT) {
    release();
    return nullptr;
  }
  egl_context_ = ctx;
  return this;
}

// Called with this context current: (re)makes the framebuffer at the view's
// drawable size (at least 1 × 1, which OpenGL requires, and at most the
// largest renderbuffer it takes).
void NSOpenGLContext::size_framebuffer() {
  Egl* e = egl();
  const int max = max_renderbuffer_size();
  int w = view_ != nullptr ? std::min(view_->platformDrawableWidth(), max) : 0;
  int h = view_ != nullptr ? std::min(view_->platformDrawableHeight(), max) : 0;
  resize_pending_ = false;
  if (fbo_ != 0 && w == fbo_w_ && h == fbo_h_) return;
  if (fbo_ == 0) {
    e->genFramebuffers(1, &fbo_);
    e->genRenderbuffers(1, &color_rb_);
    e->genRenderbuffers(1, &depth_rb_);
  }
  fbo_w_ = w;
  fbo_h_ = h;
  GLint previous_rb = 0;
  glGetIntegerv(GL_RENDERBUFFER_BINDING, &previous_rb);
  e->bindRenderbuffer(GL_RENDERBUFFER, color_rb_);
  e->renderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, std::max(w, 1), std::max(h, 1));
  e->bindRenderbuffer(GL_RENDERBUFFER, depth_rb_);
  e->renderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, std::max(w, 1), std::max(h, 1));
  e->bindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(previous_rb));
  e->bindFramebuffer(GL_FRAMEBUFFER, fbo_);
  e->framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color_rb_);
  e->framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_rb_);
}

void NSOpenGLContext::makeCurrentContext() {
  platform::note_call(this, "makeCurrentContext");
  Egl* e = egl();
  if (e == nullptr || egl_context_ == nullptr) return;
  bind_gl_api();
  eglMakeCurrent(e->display, EGL_NO_SURFACE, EGL_NO_SURFACE, static_cast<EGLContext>(egl_context_));
  current_context = this;
  if (resize_pending_ || fbo_ == 0) size_framebuffer();
  e->bindFramebuffer(GL_FRAMEBUFFER, fbo_);
  if (!viewport_set_) {  // as a window system does when a drawable is first attached
    viewport_set_ = true;
    glViewport(0, 0, fbo_w_, fbo_h_);
  }
}

void NSOpenGLContext::update() {
  platform::note_call(this, "update");
  resize_pending_ = true;
  if (current_context == this) {
    size_framebuffer();
    egl()->bindFramebuffer(GL_FRAMEBUFFER, fbo_);
  }
}

void NSOpenGLContext::flushBuffer() {
  platform::note_call(this, "flushBuffer");
  Egl* e = egl();
  if (e == nullptr || egl_context_ == nullptr) return;
  bind_gl_api();
  ScopedCurrent scope(e->display, static_cast<EGLContext>(egl_context_));
  if (!scope.ok()) return;  // current on another thread: not this thread's frame to publish
  if (fbo_ == 0) size_framebuffer();
  GLint read_fb = 0, draw_fb = 0, previous_rb = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fb);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_fb);
  if (front_fbo_ == 0) {
    e->genFramebuffers(1, &front_fbo_);
    e->genRenderbuffers(1, &front_rb_);
  }
  const int w = std::max(fbo_w_, 1), h = std::max(fbo_h_, 1);
  if (w != front_rb_w_ || h != front_rb_h_) {
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &previous_rb);
    e->bindRenderbuffer(GL_RENDERBUFFER, front_rb_);
    e->renderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    e->bindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(previous_rb));
    e->bindFramebuffer(GL_DRAW_FRAMEBUFFER, front_fbo_);
    e->framebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                               front_rb_);
    front_rb_w_ = w;
    front_rb_h_ = h;
  }
  // The copy is the window server's: no scissor of the frame's applies.
  const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
  if (scissor) glDisable(GL_SCISSOR_TEST);
  e->bindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
  e->bindFramebuffer(GL_DRAW_FRAMEBUFFER, front_fbo_);
  if (fbo_w_ > 0 && fbo_h_ > 0)
    e->blitFramebuffer(0, 0, fbo_w_, fbo_h_, 0, 0, fbo_w_, fbo_h_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  if (scissor) glEnable(GL_SCISSOR_TEST);
  e->bindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_fb));
  e->bindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_fb));
  glFlush();  // the frame goes to the rasteriser; nothing waits for it
  front_w_ = fbo_w_;
  front_h_ = fbo_h_;
  front_stale_ = true;
  swaps_++;
}

// Reads the published frame into front_, top row first, reusing its buffers.
// While another thread holds the context current the frame cannot be read
// here: the image is empty this time and is read at a later call.
void NSOpenGLContext::read_front() const {
  Egl* e = egl();
  const size_t row = static_cast<size_t>(front_w_) * 4;
  if (e == nullptr || egl_context_ == nullptr || row * front_h_ == 0) {
    front_stale_ = false;
    front_.width = front_w_;
    front_.height = front_h_;
    front_.rgba.resize(row * front_h_);
    return;
  }
  bind_gl_api();
  ScopedCurrent scope(e->display, static_cast<EGLContext>(egl_context_));
  if (!scope.ok()) {
    front_.width = front_.height = 0;
    front_.rgba.clear();
    return;
  }
  front_stale_ = false;
  front_.width = front_w_;
  front_.height = front_h_;
  front_.rgba.resize(row * front_h_);
  GLint read_fb = 0, pack_buffer = 0, alignment = 4, row_length = 0, skip_rows = 0, skip_pixels = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fb);
  glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_buffer);
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  glGetIntegerv(GL_PACK_ROW_LENGTH, &row_length);
  glGetIntegerv(GL_PACK_SKIP_ROWS, &skip_rows);
  glGetIntegerv(GL_PACK_SKIP_PIXELS, &skip_pixels);
  e->bindFramebuffer(GL_READ_FRAMEBUFFER, front_fbo_);
  if (pack_buffer != 0) e->bindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_SKIP_ROWS, 0);
  glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
  bottom_up_.resize(front_.rgba.size());
  glReadPixels(0, 0, front_w_, front_h_, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up_.data());
  glPixelStorei(GL_PACK_ALIGNMENT, alignment);
  glPixelStorei(GL_PACK_ROW_LENGTH, row_length);
  glPixelStorei(GL_PACK_SKIP_ROWS, skip_rows);
  glPixelStorei(GL_PACK_SKIP_PIXELS, skip_pixels);
  if (pack_buffer != 0) e->bindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(pack_buffer));
  e->bindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_fb));
  // OpenGL's rows run bottom up; the front image's top down.
  for (int y = 0; y < front_h_; y++)
    std::memcpy(&front_.rgba[static_cast<size_t>(y) * row],
                &bottom_up_[static_cast<size_t>(front_h_ - 1 - y) * row], row);
}

const NSOpenGLFrontImage& NSOpenGLContext::frontImage() const {
  if (front_stale_) read_front();
  return front_;
}

void NSOpenGLContext::clearCurrentContext() {
  platform::note_call(nullptr, "clearCurrentContext");
  Egl* e = egl();
  if (e != nullptr) eglMakeCurrent(e->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  current_context = nullptr;
}

NSOpenGLContext* NSOpenGLContext::currentContext() { return current_context; }

NSOpenGLContext::~NSOpenGLContext() {
  Egl* e = egl();
  if (e != nullptr && egl_context_ != nullptr) {
    EGLContext ctx = static_cast<EGLContext>(egl_context_);
    {
      // Objects are deleted in their own context only; destroying the
      // context below frees them in any case.
      ScopedCurrent scope(e->display, ctx);
      if (scope.ok() && fbo_ != 0) {
        e->deleteFramebuffers(1, &fbo_);
        e->deleteRenderbuffers(1, &color_rb_);
        e->deleteRenderbuffers(1, &depth_rb_);
      }
      if (scope.ok() && front_fbo_ != 0) {
        e->deleteFramebuffers(1, &front_fbo_);
        e->deleteRenderbuffers(1, &front_rb_);
      }
    }
    if (current_context == this) {
      eglMakeCurrent(e->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      current_context = nullptr;
    }
    eglDestroyContext(e->display, ctx);
  }
}

// ---- NSOpenGLView ---------------------------------------------------------------

NSView* NSOpenGLView::initWithFrame(NSRect frame) { return initWithFrame(frame, nullptr); }

NSOpenGLView* NSOpenGLView::initWithFrame(NSRect frame, NSOpenGLPixelFormat* format) {
  if (NSView::initWithFrame(frame) == nullptr) return nullptr;
  if (format != nullptr) {
    format->retain();
  } else {
    // The platform's default format: 24-bit colour and a depth buffer.
    format = new NSOpenGLPixelFormat;
    format->attributes_ = {NSOpenGLPFAColorSize, 24, NSOpenGLPFADepthSize, 16};
  }
  format_ = format;
  context_ = (new NSOpenGLContext)->initWithFormat(format, nullptr);
  if (context_ == nullptr) {
    release();
    return nullptr;
  }
  context_->setView(this);
  return this;
}

void NSOpenGLView::reshape() {}

void NSOpenGLView::update() {
  if (context_ != nullptr) context_->update();
}

void NSOpenGLView::setWantsBestResolutionOpenGLSurface(bool wants) {
  platform::note_call(this, "setWantsBestResolutionOpenGLSurface:");
  wantsBest_ = wants;
}

double NSOpenGLView::drawable_scale() const {
  if (!wantsBest_ || window() == nullptr) return 1.0;
  return window()->platformBackingScale();
}

int NSOpenGLView::platformDrawableWidth() const {
  return drawable_pixels(bounds().size.width * drawable_scale());
}

int NSOpenGLView::platformDrawableHeight() const {
  return drawable_pixels(bounds().size.height * drawable_scale());
}

NSOpenGLView::~NSOpenGLView() {
  if (context_ != nullptr) {
    context_->setView(nullptr);
    context_->release();
  }
  if (format_ != nullptr) format_->release();
}

void glSwapAPPLE() {
  platform::note_call(nullptr, "glSwapAPPLE");
  if (NSOpenGLContext* c = NSOpenGLContext::currentContext()) c->flushBuffer();
}
