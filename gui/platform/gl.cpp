// OpenGL over EGL: one shared surfaceless display, a compatibility-profile
// context per NSOpenGLContext, each drawing into its own framebuffer object.
#include "gl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <algorithm>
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
  if (!eglBindAPI(EGL_OPENGL_API)) return nullptr;
  bool ok = load(e.genFramebuffers, "glGenFramebuffers") &&
            load(e.deleteFramebuffers, "glDeleteFramebuffers") &&
            load(e.bindFramebuffer, "glBindFramebuffer") &&
            load(e.framebufferRenderbuffer, "glFramebufferRenderbuffer") &&
            load(e.checkFramebufferStatus, "glCheckFramebufferStatus") &&
            load(e.genRenderbuffers, "glGenRenderbuffers") &&
            load(e.deleteRenderbuffers, "glDeleteRenderbuffers") &&
            load(e.bindRenderbuffer, "glBindRenderbuffer") &&
            load(e.renderbufferStorage, "glRenderbufferStorage") &&
            load(e.bindBuffer, "glBindBuffer");
  if (!ok) return nullptr;
  e.display = d;
  return &e;
}

thread_local NSOpenGLContext* current_context = nullptr;

// Makes `ctx` current for the duration of a scope and restores whatever was
// current before (possibly nothing).
class ScopedCurrent {
 public:
  ScopedCurrent(EGLDisplay d, EGLContext ctx)
      : display_(d), previous_(eglGetCurrentContext()), switched_(previous_ != ctx) {
    if (switched_) eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx);
  }
  ~ScopedCurrent() {
    if (switched_) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, previous_);
  }

 private:
  EGLDisplay display_;
  EGLContext previous_;
  bool switched_;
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
  EGLContext ctx = eglCreateContext(e->display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attribs);
  if (ctx == EGL_NO_CONTEXT) {
    release();
    return nullptr;
  }
  egl_context_ = ctx;
  return this;
}

// Called with this context current: (re)makes the framebuffer at the view's
// drawable size (at least 1 × 1, which OpenGL requires).
void NSOpenGLContext::size_framebuffer() {
  Egl* e = egl();
  int w = view_ != nullptr ? view_->platformDrawableWidth() : 0;
  int h = view_ != nullptr ? view_->platformDrawableHeight() : 0;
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
  ScopedCurrent scope(e->display, static_cast<EGLContext>(egl_context_));
  if (fbo_ == 0) size_framebuffer();
  GLint read_fb = 0, pack_buffer = 0, alignment = 4, row_length = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fb);
  glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_buffer);
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  glGetIntegerv(GL_PACK_ROW_LENGTH, &row_length);
  e->bindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
  if (pack_buffer != 0) e->bindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  std::vector<uint8_t> bottom_up(static_cast<size_t>(fbo_w_) * fbo_h_ * 4);
  if (!bottom_up.empty())
    glReadPixels(0, 0, fbo_w_, fbo_h_, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
  glPixelStorei(GL_PACK_ALIGNMENT, alignment);
  glPixelStorei(GL_PACK_ROW_LENGTH, row_length);
  if (pack_buffer != 0) e->bindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(pack_buffer));
  e->bindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_fb));
  // OpenGL's rows run bottom up; the front image's top down.
  front_.width = fbo_w_;
  front_.height = fbo_h_;
  front_.rgba.resize(bottom_up.size());
  size_t row = static_cast<size_t>(fbo_w_) * 4;
  for (int y = 0; y < fbo_h_; y++)
    std::memcpy(&front_.rgba[static_cast<size_t>(y) * row],
                &bottom_up[static_cast<size_t>(fbo_h_ - 1 - y) * row], row);
  swaps_++;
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
      ScopedCurrent scope(e->display, ctx);
      if (fbo_ != 0) {
        e->deleteFramebuffers(1, &fbo_);
        e->deleteRenderbuffers(1, &color_rb_);
        e->deleteRenderbuffers(1, &depth_rb_);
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
  return std::max(0, static_cast<int>(std::trunc(bounds().size.width * drawable_scale())));
}

int NSOpenGLView::platformDrawableHeight() const {
  return std::max(0, static_cast<int>(std::trunc(bounds().size.height * drawable_scale())));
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
