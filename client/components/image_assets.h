#pragma once
// The file type of the module's pictures (icons, flags): SVG where Qt Svg is built; PNG
// rendered at build time where it is not (TOVRA_RASTER_IMAGES: the Windows build).
#if defined(TOVRA_RASTER_IMAGES)
#define TOVRA_IMAGE_SUFFIX ".png"
#else
#define TOVRA_IMAGE_SUFFIX ".svg"
#endif
