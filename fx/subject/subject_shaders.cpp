#include "fx/subject/subject_shaders.h"

namespace fx {

const char* const kSubjectDownBody = R"glsl(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uIn;
uniform vec2 uMax;  // used part of the input texture
uniform vec4 uRoi;  // x0, y0, w, h of the region in input uv
uniform vec2 uStep; // footprint of one output pixel in input uv

void main()
{
    vec2 p = uRoi.xy + vUV * uRoi.zw;
    vec4 acc = vec4( 0.0 );
    // 4 x 4 samples at -0.375, -0.125, 0.125, 0.375 of the footprint; outside the frame they
    // repeat its edge.
    for ( int j = 0; j < 4; ++j )
    {
        for ( int i = 0; i < 4; ++i )
        {
            vec2 q = clamp( p + ( vec2( float( i ), float( j ) ) - 1.5 ) * 0.25 * uStep, 0.0, 1.0 );
            acc += texture( uIn, q * uMax );
        }
    }
    acc /= 16.0;
    // The network sees the picture without its premultiplication.
    vec3 c = acc.a > 0.002 ? acc.rgb / acc.a : vec3( 0.0 );
    fragColor = vec4( clamp( c, 0.0, 1.0 ), acc.a );
}
)glsl";

const char* const kSubjectRefineBody = R"glsl(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uMask; // the network's mask: linear filtering, clamped to its border
uniform sampler2D uIn;
uniform vec2 uMax;
uniform vec2 uMaskSize; // mask size in texels
uniform float uSoft;    // edge softness 0..1

void main()
{
    // Joint bilateral upsampling: the 4 x 4 mask texels around the pixel, weighted by distance
    // and by how close the input's colour at each texel is to the colour here.
    vec3 g = texture( uIn, vUV * uMax ).rgb;
    vec2 mp = vUV * uMaskSize - 0.5;
    vec2 base = floor( mp );
    float acc = 0.0;
    float wsum = 0.0;
    for ( int j = -1; j <= 2; ++j )
    {
        for ( int i = -1; i <= 2; ++i )
        {
            vec2 cell = base + vec2( float( i ), float( j ) );
            vec2 c = ( cell + 0.5 ) / uMaskSize;
            float m = texture( uMask, c ).r;
            vec3 gc = texture( uIn, clamp( c, 0.0, 1.0 ) * uMax ).rgb;
            vec2 d = cell - mp;
            float ws = exp( -dot( d, d ) * 0.78 );
            vec3 dg = g - gc;
            float wr = exp( -dot( dg, dg ) * 40.0 );
            float w = ws * ( wr + 0.02 );
            acc += m * w;
            wsum += w;
        }
    }
    float m = acc / max( wsum, 1e-5 );
    float s = 0.03 + 0.45 * uSoft;
    fragColor = vec4( smoothstep( 0.5 - s, 0.5 + s, m ) );
}
)glsl";

const char* const kSubjectAlphaBody = R"glsl(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uIn;
uniform vec2 uMax;

void main()
{
    fragColor = vec4( texture( uIn, vUV * uMax ).a );
}
)glsl";

const char* const kSubjectCopyBody = R"glsl(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uIn;
uniform vec2 uMax;

void main()
{
    fragColor = texture( uIn, vUV * uMax );
}
)glsl";

} // namespace fx
