#include "platform/sdl/RendererChoice.h"

#include <dlfcn.h>

#include <cstring>
#include <string>

namespace zivolo {

namespace {

bool RendererNamedByUser() {
  const char* named = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  return named != nullptr && *named != '\0';
}

bool VideoDriverIs(const char* name) {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver != nullptr && std::strcmp(driver, name) == 0;
}

// Whether the X server offers direct rendering (DRI2, DRI3) or NVIDIA's GLX:
// without either, Mesa can only rasterise on the CPU. Asked on a connection
// of its own through the Xlib SDL has loaded already, so nothing of OpenGL is
// loaded to find out. When the question cannot be asked, a GPU may be there.
bool XServerMayHaveGpu() {
  void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (xlib == nullptr) return true;
  using OpenDisplay = void* (*)(const char*);
  using QueryExtension = int (*)(void*, const char*, int*, int*, int*);
  using CloseDisplay = int (*)(void*);
  auto open = reinterpret_cast<OpenDisplay>(dlsym(xlib, "XOpenDisplay"));
  auto query = reinterpret_cast<QueryExtension>(dlsym(xlib, "XQueryExtension"));
  auto close = reinterpret_cast<CloseDisplay>(dlsym(xlib, "XCloseDisplay"));
  bool mayHaveGpu = true;
  void* display = open != nullptr && query != nullptr && close != nullptr ? open(nullptr) : nullptr;
  if (display != nullptr) {
    mayHaveGpu = false;
    for (const char* extension : {"DRI3", "DRI2", "NV-GLX"}) {
      int opcode = 0;
      int event = 0;
      int error = 0;
      if (query(display, extension, &opcode, &event, &error) != 0) mayHaveGpu = true;
    }
    close(display);
  }
  dlclose(xlib);
  return mayHaveGpu;
}

struct Drivers {
  int named = -1;
  int software = -1;
  std::vector<int> accelerated;
  std::vector<int> others;  // neither accelerated nor SDL's software one
};

Drivers ListDrivers() {
  Drivers drivers;
  const char* named = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  const int count = SDL_GetNumRenderDrivers();
  for (int i = 0; i < count; ++i) {
    SDL_RendererInfo info;
    if (SDL_GetRenderDriverInfo(i, &info) != 0) continue;
    if (named != nullptr && SDL_strcasecmp(named, info.name) == 0) {
      drivers.named = i;
    } else if (std::strcmp(info.name, "software") == 0) {
      drivers.software = i;
    } else if (info.flags & SDL_RENDERER_ACCELERATED) {
      drivers.accelerated.push_back(i);
    } else {
      drivers.others.push_back(i);
    }
  }
  return drivers;
}

void Append(std::vector<RendererCandidate>& plan, const std::vector<int>& indices,
            bool softwareOpenGlAccepted) {
  for (int index : indices) plan.push_back({index, softwareOpenGlAccepted});
}

}  // namespace

std::vector<RendererCandidate> RendererPlan() {
  const Drivers drivers = ListDrivers();
  std::vector<int> software;
  if (drivers.software >= 0) software.push_back(drivers.software);
  std::vector<RendererCandidate> plan;
  if (RendererNamedByUser()) {
    // The user's choice, then SDL's order, as SDL would fall back itself.
    if (drivers.named >= 0) plan.push_back({drivers.named, true});
    Append(plan, drivers.accelerated, true);
    Append(plan, drivers.others, true);
    Append(plan, software, true);
  } else if (VideoDriverIs("wayland")) {
    Append(plan, drivers.accelerated, true);
    Append(plan, drivers.others, true);
    Append(plan, software, true);
  } else if (VideoDriverIs("x11") && !XServerMayHaveGpu()) {
    Append(plan, software, true);
    Append(plan, drivers.accelerated, true);
    Append(plan, drivers.others, true);
  } else {
    Append(plan, drivers.accelerated, false);
    Append(plan, drivers.others, false);
    Append(plan, software, true);
    Append(plan, drivers.accelerated, true);
    Append(plan, drivers.others, true);
  }
  return plan;
}

Uint32 PrepareWindowFlagsFor(int rendererIndex) {
  SDL_RendererInfo info;
  if (SDL_GetRenderDriverInfo(rendererIndex, &info) != 0) return 0;
  const std::string name = info.name;
  if (name == "opengl") {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    return SDL_WINDOW_OPENGL;
  }
  if (name == "opengles2") {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    return SDL_WINDOW_OPENGL;
  }
  if (name == "software") {
    // Otherwise SDL backs the software renderer's window surface with a
    // hidden OpenGL renderer (loading GL, re-creating the window), which on a
    // machine without a GPU is the very cost the software renderer avoids.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    return 0;
  }
  if (name == "opengles") {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    return SDL_WINDOW_OPENGL;
  }
  return 0;
}

bool IsSoftwareOpenGl(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) {
    return false;
  }
  constexpr unsigned kGlRenderer = 0x1F01;
  using GlGetString = const unsigned char* (*)(unsigned);
  auto getString = reinterpret_cast<GlGetString>(SDL_GL_GetProcAddress("glGetString"));
  if (getString == nullptr) return false;
  const auto* name = reinterpret_cast<const char*>(getString(kGlRenderer));
  if (name == nullptr) return false;
  const std::string glRenderer = name;
  for (const char* software : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"}) {
    if (glRenderer.find(software) != std::string::npos) return true;
  }
  return false;
}

}  // namespace zivolo
