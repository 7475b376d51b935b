/*
 * GLSL fragment bodies for the motion passes, kept as raw strings. Per capture, the luma pass
 * stores half-size luma and the half pass draws smaller levels from it. The motion pass runs once
 * per level, each run reading the coarser run's output through uCoarse. The residual pass reduces
 * the finest output to one texel, and the filter pass reads that flow and residual to move and
 * smooth the network's mask. Only the filter body is assembled at run time, so its cut threshold
 * comes from kMotionCutResidual.
 */
#include "fx/subject/motion_shaders.h"

#include <cstdio>

namespace fx {

// Drawn at half size, the linear filter first averages the four source texels. The Rec. 601
// weights then give luma, written to every channel; later passes read .r.
const char* const kSubjectLumaBody = R"glsl(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uIn; // the analysis image, not premultiplied; linear

void main()
{
    // At half the image's size each sample falls between four texels: their mean.
    fragColor = vec4( dot( texture( uIn, vUV ).rgb, vec3( 0.299, 0.587, 0.114 ) ) );
}
)glsl";

// Each half-size pixel centre falls on the corner shared by four source texels, so one bilinear
// sample is already their box average. Only .r carries data.
const char* const kSubjectHalfBody = R"glsl(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uIn; // linear: one sample between four texels is their mean

void main()
{
    fragColor = vec4( texture( uIn, vUV ).r );
}
)glsl";

// A single fragment walks every texel of the flow's level 0 and averages its alpha, the per-pixel
// matching residual. For example, alphas of a 4 x 2 flow summing to 0.8 give 0.1.
const char* const kSubjectResidualBody = R"glsl(
out vec4 fragColor;
uniform sampler2D uFlow;

void main()
{
    ivec2 size = textureSize( uFlow, 0 );
    float acc = 0.0;
    for ( int y = 0; y < size.y; ++y )
        for ( int x = 0; x < size.x; ++x )
            acc += texelFetch( uFlow, ivec2( x, y ), 0 ).a;
    fragColor = vec4( acc / float( size.x * size.y ) );
}
)glsl";

// Gradients are central differences in luma per pixel of this level, so the 2 x 2 solve gives a
// step in pixels, which px turns into uv. Offsets in uv carry between levels unscaled. The tensor
// stays fixed while b is re-summed at the shifted old image, twice. kLambda keeps det positive: a
// flat window has a = c = 0.004, det = 0.000016 and b = 0, so it takes no step. A 3-pixel step is
// scaled by 2/3. Reliability is 0.5 where the smaller eigenvalue equals kLambda. The +0.02 weight
// lets all-unreliable neighbours still give their plain mean.
const char* const kSubjectMotionBody = R"glsl(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uCur;    // luma of the current frame at this level
uniform sampler2D uOld;    // luma of the older frame at this level
uniform sampler2D uCoarse; // the next coarser level's result
uniform int uHasCoarse;    // 0 on the coarsest level: the estimate starts at no motion

// Regularisation of the 2 x 2 system, in squared luma steps: a flat window moves no further
// than the estimate it starts from.
const float kLambda = 0.004;

float cur( vec2 p ) { return texture( uCur, p ).r; }
float old( vec2 p ) { return texture( uOld, p ).r; }

vec2 gradient( vec2 p, vec2 px )
{
    return 0.5 * vec2( cur( p + vec2( px.x, 0.0 ) ) - cur( p - vec2( px.x, 0.0 ) ),
                       cur( p + vec2( 0.0, px.y ) ) - cur( p - vec2( 0.0, px.y ) ) );
}

// The coarser estimate around the pixel, weighted by its reliability: flat areas take the
// motion of their surroundings.
vec2 startingOffset()
{
    if ( uHasCoarse == 0 )
        return vec2( 0.0 );
    vec2 cpx = 1.0 / vec2( textureSize( uCoarse, 0 ) );
    vec3 acc = vec3( 0.0 );
    for ( int j = -1; j <= 1; ++j )
    {
        for ( int i = -1; i <= 1; ++i )
        {
            vec4 f = textureLod( uCoarse, vUV + vec2( float( i ), float( j ) ) * cpx, 0.0 );
            float w = f.b + 0.02;
            acc += vec3( f.rg * w, w );
        }
    }
    return acc.xy / acc.z;
}

void main()
{
    vec2 px = 1.0 / vec2( textureSize( uCur, 0 ) );
    vec2 d = startingOffset();
    float gxx = 0.0, gxy = 0.0, gyy = 0.0;
    for ( int j = -2; j <= 2; ++j )
    {
        for ( int i = -2; i <= 2; ++i )
        {
            vec2 g = gradient( vUV + vec2( float( i ), float( j ) ) * px, px );
            gxx += g.x * g.x;
            gxy += g.x * g.y;
            gyy += g.y * g.y;
        }
    }
    float a = gxx + kLambda, c = gyy + kLambda;
    float det = a * c - gxy * gxy;
    for ( int it = 0; it < 2; ++it )
    {
        vec2 b = vec2( 0.0 );
        for ( int j = -2; j <= 2; ++j )
        {
            for ( int i = -2; i <= 2; ++i )
            {
                vec2 q = vUV + vec2( float( i ), float( j ) ) * px;
                b += gradient( q, px ) * ( old( q + d ) - cur( q ) );
            }
        }
        vec2 step = -vec2( c * b.x - gxy * b.y, a * b.y - gxy * b.x ) / det;
        // At most two pixels of this level per step: beyond that the linearisation says nothing.
        float len = length( step );
        step *= len > 2.0 ? 2.0 / len : 1.0;
        d += step * px;
    }
    // The smaller eigenvalue of the structure tensor: texture in both directions.
    float tr = gxx + gyy;
    float minEig = 0.5 * ( tr - sqrt( max( ( gxx - gyy ) * ( gxx - gyy ) + 4.0 * gxy * gxy, 0.0 ) ) );
    float reliability = minEig / ( minEig + kLambda );
    float residual = abs( old( vUV + d ) - cur( vUV ) );
    if ( any( isnan( d ) ) || any( isinf( d ) ) )
    {
        d = vec2( 0.0 );
        reliability = 0.0;
    }
    fragColor = vec4( d, reliability, residual );
}
)glsl";

namespace {

constexpr char kMotionFilterBody[] = R"glsl(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uNet;    // the network's mask of the analysed capture
uniform sampler2D uFlow;   // where each pixel was in that capture (uv offset)
uniform sampler2D uResidual; // 1 x 1: the mean matching residual
uniform sampler2D uPrev;   // this pass's output of the previous frame
uniform int uWarp;         // 0: no motion is known
uniform int uMoveMask;     // 1: the mask is moved by the motion; 0: it only says where things move
uniform int uKeep;         // 0: nothing earlier is kept (first result, resize, pause, cut)
uniform float uResultStep; // on the frame that takes a new result over: the time since the last
                           // one in the worker's own result intervals, at most 1; else 0
uniform vec2 uPixels;      // analysis image size: motion in its pixels

void main()
{
    vec2 d = vec2( 0.0 );
    bool cut = false;
    if ( uWarp == 1 )
    {
        cut = !( texture( uResidual, vec2( 0.5 ) ).r <= kCutResidual );
        vec2 f = texture( uFlow, vUV ).rg;
        if ( !cut && !any( isnan( f ) ) && !any( isinf( f ) ) )
            d = f;
    }
    float m = texture( uNet, vUV + ( uMoveMask == 1 ? d : vec2( 0.0 ) ) ).r;
    // Where the picture moved since the capture, the moved mask is taken at once; where it did
    // not, a new result moves the mask as far as the network is sure of it, and no further.
    float moving = smoothstep( 0.5, 1.5, length( d * uPixels ) );
    // The worker's smoothing step, spread over the results of one of its intervals: more results
    // a second do not make a still mask change faster.
    float step = abs( 2.0 * m - 1.0 ) * 0.65 + 0.35;
    float still = uResultStep > 0.0 ? 1.0 - pow( max( 1.0 - step, 0.0 ), uResultStep ) : 0.0;
    float k = ( uKeep == 0 || cut ) ? 1.0 : max( still, moving );
    fragColor = vec4( mix( texture( uPrev, vUV ).r, m, k ) );
}
)glsl";

} // namespace

// %.9g prints enough significant digits for a float to read back unchanged, so the shader's
// kCutResidual equals kMotionCutResidual exactly; 0.09f prints as 0.0900000036. The text is about
// 130 characters, well within line.
std::string motionCutConstant() {
    char line[200];
    std::snprintf(line, sizeof(line),
                  "// A mean matching residual above this (luma) says the older frame shows "
                  "something else.\nconst float kCutResidual = %.9g;\n",
                  static_cast<double>(kMotionCutResidual));
    return line;
}

std::string subjectMotionFilterBody() {
    // The constant goes first so kCutResidual is declared before the filter body uses it.
    return motionCutConstant() + kMotionFilterBody;
}

} // namespace fx
