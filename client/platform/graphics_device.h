#pragma once
// Whether the machine has a graphics device this process can draw with. Without one, OpenGL
// runs on the processor (Mesa's llvmpipe: the driver and its compiler loaded at the first
// show, each shader compiled for the processor, each pixel drawn by it), which is a slower
// way of doing what Qt Quick's own software renderer does directly. No Qt here: the Windows
// side is plain Win32.
#include <string>

namespace graphics_device {

// Linux: a DRM device (/dev/dri/...) or the NVIDIA driver's own (/dev/nvidia0...) exists.
// Windows: always, as Direct3D finds an adapter or its own software one.
bool present();

// The same with a folder of device nodes in place of /dev.
bool presentUnder(const std::string& devDir);

}  // namespace graphics_device
