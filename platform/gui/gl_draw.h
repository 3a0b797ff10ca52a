// The OpenGL 3 renderer's part of a frame, alike in every shell: with the window's GL context
// current, start it, clear to the toolkit's window colour and draw.
#pragma once
#ifdef _WIN32
#include <windows.h>
#endif
#include <GL/gl.h>

#include "backends/imgui_impl_opengl3.h"
#include "imgui.h"

namespace gui {

// With the window's GL context current: the renderer with its shaders and font texture made
// now, so that a frame needs no GL until it is presented (the renderer's own new-frame step
// would make them at the first frame).
inline bool gl_start() {
  if (!ImGui_ImplOpenGL3_Init("#version 150")) return false;
  if (ImGui_ImplOpenGL3_CreateDeviceObjects()) return true;
  ImGui_ImplOpenGL3_Shutdown();
  return false;
}

inline void gl_draw(ImDrawData* data, int width, int height) {
  glViewport(0, 0, width, height);
  const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
  glClearColor(bg.x, bg.y, bg.z, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(data);
}

inline void gl_upload_fonts() {
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  ImGui_ImplOpenGL3_CreateFontsTexture();
}

}  // namespace gui
