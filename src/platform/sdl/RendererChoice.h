// Which of SDL's renderers draws the picture, in which order they are tried,
// and what window each needs.
//
// The rule: a renderer the user named (SDL_RENDER_DRIVER) comes first and is
// taken as it is. Otherwise, where a GPU may draw, SDL's accelerated renderers
// come first, but one that turns out to be a software OpenGL (Mesa's llvmpipe,
// softpipe or swrast) is passed over for SDL's own software renderer, which
// costs far less memory and start-up time for the same picture. On an X
// server that offers no GPU rendering at all (no DRI and no NVIDIA GLX, as
// Xvfb) the software renderer is tried first, so no OpenGL driver is loaded
// at all. Under Wayland SDL's software renderer has no window framebuffer
// to draw into, so there an OpenGL renderer, software or not, is the one.
#pragma once

#include <SDL.h>

#include <vector>

namespace zivolo {

struct RendererCandidate {
  int index = -1;  // SDL's render driver index
  // False: a software OpenGL made of this candidate is given up for a later one.
  bool softwareOpenGlAccepted = true;
};

// The renderers to try, best first, for the video driver in use.
std::vector<RendererCandidate> RendererPlan();

// A renderer made for a window without the flags it needs makes SDL destroy
// the window and build a new one just after it appeared, so the window is made
// to measure: this returns the window flags the renderer needs and sets what
// must be set before the window exists (OpenGL context versions).
Uint32 PrepareWindowFlagsFor(int rendererIndex);

// An OpenGL renderer that draws on the CPU.
bool IsSoftwareOpenGl(SDL_Renderer* renderer);

}  // namespace zivolo
