/* The stb picture reader and writer, resizer and TrueType rasteriser, compiled once for the host
 * (third-party code, built without our warning flags). */
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO_WIDE
#include <stb_image.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>

#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>
