/*
 * Builds a screen-print look in one GLSL pass. Each pixel's luma is softened by a five-tap cross
 * blur, shifted by Balance and by per-cell grain, then cut into n levels, and each level maps onto
 * one of five inks of the chosen palette. A second tone, read at an offset scaled by Misregister,
 * marks where the dark plate falls; where that plate is at level 0 but the pixel is not, the ink
 * is darkened towards ink 0. Stripes from scanV scale the colour, and the result is premultiplied
 * by the input's alpha. Levels sets n as floor(mix(2, 5, value) + 0.5): 0.5 gives 3.5 + 0.5, so n
 * = 4. The default 1.0 gives 5, which takes the square-root cuts instead of the even ones.
 */
#include "effects/posterize/posterize.h"

#include "effects/posterize/posterize_info.h"

namespace posterize {
namespace {

// uP: 0 inks, 1 levels, 2 balance, 3 smooth, 4 misregister, 5 grain, 6 scanlines.
// Sizes in pixels are for a shorter output side of 1080 and scale with it (u).
constexpr const char* kPosterizeBody = R"glsl(
// Five inks per palette, darkest first, one palette after the other (palette * 5 + ink). A
// constant table: a local array indexed at run time would live in scratch memory.
const vec3 kInks[ 30 ] = vec3[ 30 ](
    // 0 Riso Red/Blue, also for any unknown set
    vec3( 0.027, 0.106, 0.875 ), vec3( 0.459, 0.035, 0.314 ), vec3( 0.831, 0.125, 0.149 ),
    vec3( 0.824, 0.478, 0.498 ), vec3( 0.918, 0.627, 0.635 ),
    // 1 Pop Art
    vec3( 0.05, 0.05, 0.10 ), vec3( 0.0, 0.42, 0.85 ), vec3( 0.93, 0.10, 0.45 ),
    vec3( 1.0, 0.85, 0.05 ), vec3( 0.98, 0.96, 0.90 ),
    // 2 Mono Blue
    vec3( 0.02, 0.04, 0.25 ), vec3( 0.05, 0.18, 0.62 ), vec3( 0.20, 0.42, 0.88 ),
    vec3( 0.55, 0.72, 0.98 ), vec3( 0.90, 0.95, 1.0 ),
    // 3 Sunset
    vec3( 0.20, 0.02, 0.25 ), vec3( 0.62, 0.05, 0.35 ), vec3( 0.95, 0.30, 0.20 ),
    vec3( 1.0, 0.62, 0.20 ), vec3( 1.0, 0.90, 0.60 ),
    // 4 Mint
    vec3( 0.02, 0.15, 0.18 ), vec3( 0.0, 0.45, 0.42 ), vec3( 0.20, 0.75, 0.62 ),
    vec3( 0.62, 0.92, 0.80 ), vec3( 0.95, 0.98, 0.94 ),
    // 5 Neon
    vec3( 0.05, 0.0, 0.15 ), vec3( 0.55, 0.0, 0.95 ), vec3( 1.0, 0.0, 0.55 ),
    vec3( 0.0, 0.95, 0.85 ), vec3( 0.95, 1.0, 0.20 ) );

// Set 0 and any set outside 1..5 print the default palette.
vec3 ink( int set, int i )
{
    int palette = set >= 1 && set <= 5 ? set : 0;
    return kInks[ palette * 5 + clamp( i, 0, 4 ) ];
}

// Five-tap cross blur of the unpremultiplied luma, radius r pixels.
float tone( vec2 uv, float r )
{
    vec2 dx = vec2( r, 0.0 ) / uRes;
    vec2 dy = vec2( 0.0, r ) / uRes;
    return 0.4 * fxLuma( srcRGB( uv ) ) +
           0.15 * ( fxLuma( srcRGB( uv + dx ) ) + fxLuma( srcRGB( uv - dx ) ) +
                    fxLuma( srcRGB( uv + dy ) ) + fxLuma( srcRGB( uv - dy ) ) );
}

vec4 effect( vec2 uv )
{
    vec2 px = uv * uRes;
    float u = min( uRes.x, uRes.y ) / 1080.0;
    float a = srcA( uv );
    float r = mix( 0.5, 6.0, uP[ 3 ] ) * u;
    int n = int( floor( mix( 2.0, 5.0, uP[ 1 ] ) + 0.5 ) );

    // Grain cells never shrink below a pixel; the pattern changes ten times a second.
    float g = ( fxHash12( floor( px / max( 1.0, 1.4 * u ) ) + floor( uTime * 10.0 ) * 11.0 ) - 0.5 ) *
              0.10 * uP[ 5 ];
    float l = clamp( tone( uv, r ) + ( uP[ 2 ] - 0.5 ) * 0.5 + g, 0.0, 0.999 );

    // The dark plate is sampled right of and below the pixel, so its ghost lies up and left.
    vec2 off = vec2( 1.0, -0.7 ) * mix( 0.0, 12.0, uP[ 4 ] ) * u / uRes;
    float lo = clamp( tone( uv + off, r ) + ( uP[ 2 ] - 0.5 ) * 0.5 + g, 0.0, 0.999 );

    int set = int( uP[ 0 ] + 0.5 );
    int i = int( floor( l * float( n ) ) );
    int io = int( floor( lo * float( n ) ) );
    if ( n == 5 )
    {
        // Five levels cut on the square root of the tone, which gives the shadows more room.
        float s = sqrt( l );
        i = s < 0.33 ? 0 : s < 0.5 ? 1 : s < 0.8 ? 2 : s < 0.9 ? 3 : 4;
        float so = sqrt( lo );
        io = so < 0.33 ? 0 : so < 0.5 ? 1 : so < 0.8 ? 2 : so < 0.9 ? 3 : 4;
    }
    // Fewer levels spread over the five inks, always keeping the darkest and the lightest.
    int map5 = n == 5 ? i : int( floor( float( i ) * 4.0 / float( max( n - 1, 1 ) ) + 0.5 ) );
    vec3 col = ink( set, map5 );

    // Overprint where the shifted dark plate falls on a lighter ink.
    if ( io == 0 && i != 0 )
        col = mix( col, ink( set, 0 ) * col * 1.4, 0.55 );

    col *= scanV( px, uP[ 6 ] );
    return vec4( col * a, a );
}
)glsl";

} // namespace

// The body reads its controls by index from uP, not by generated names, so it is handed over as it
// stands with no fx::parameterNames text in front. With fewer than five levels, map5 stretches
// level i over inks 0..4. For n = 3, level 1 gives floor(1 * 4 / 2 + 0.5) = 2, the middle ink, and
// level 2 gives 4, the lightest.
Posterize::Posterize() : fx::PassEffect(kPosterizeInfo, kPosterizeBody) {}

} // namespace posterize
