/*
 * Draws what the subject analysis delivered and logs its numbers. The GLSL body rounds uP[0] to
 * pick one of three pictures: the person mask as opaque grey, an overlay, or the premultiplied
 * source multiplied by the mask. The overlay darkens the source to 35% outside the subject and
 * draws a green person box, a yellow head circle and, only when uHasFace is at least 0.5, a red
 * face box. Line half-width is 1.5 pixels at 1080 lines and scales with the height, but never
 * drops below 1.5 x 0.67, about 1 pixel at 720 lines. preRender only updates two flags and
 * sometimes writes a log line.
 */
#include "tools/subject_probe/subject_probe.h"

#include "plugin/log.h"
#include "tools/subject_probe/subject_probe_info.h"

namespace subjectprobe {
namespace {

// uP[ 0 ]: "Show", 0 mask, 1 overlay, 2 cutout. Line widths are for 1080 output lines.
constexpr const char* kSubjectProbeBody = R"glsl(
// Distance in pixels from px to the outline of the box b (x0, y0, x1, y1 in uv).
float boxOutline( vec2 px, vec4 b )
{
    vec2 lo = b.xy * uRes;
    vec2 hi = b.zw * uRes;
    vec2 q = abs( px - 0.5 * ( lo + hi ) ) - 0.5 * abs( hi - lo );
    return abs( length( max( q, 0.0 ) ) + min( max( q.x, q.y ), 0.0 ) );
}

// Distance in pixels from px to the head circle; its radius is in units of the frame height.
float headOutline( vec2 px )
{
    return abs( length( px - uHead.xy * uRes ) - uHead.z * uRes.y );
}

// 1 on a line about three pixels wide at 1080 lines, fading out over one pixel.
float line( float distance, float halfWidth )
{
    return 1.0 - smoothstep( halfWidth, halfWidth + 1.0, distance );
}

vec4 overlay( vec2 uv, float m )
{
    vec2 px = uv * uRes;
    float w = 1.5 * max( uRes.y / 1080.0, 0.67 );
    vec4 s = srcPM( uv );
    vec4 c = vec4( s.rgb * mix( 0.35, 1.0, m ), s.a ); // darker outside the subject, same coverage
    c = mix( c, vec4( 0.0, 1.0, 0.0, 1.0 ), line( boxOutline( px, uBox ), w ) );
    c = mix( c, vec4( 1.0, 1.0, 0.0, 1.0 ), line( headOutline( px ), w ) );
    c = mix( c, vec4( 1.0, 0.0, 0.0, 1.0 ), line( boxOutline( px, uFace ), w ) * step( 0.5, uHasFace ) );
    return c;
}

vec4 effect( vec2 uv )
{
    int show = int( uP[ 0 ] + 0.5 );
    float m = person( uv );
    if ( show == 1 )
        return overlay( uv, m );
    if ( show == 2 )
        return srcPM( uv ) * m; // premultiplied: the background becomes transparent
    return vec4( vec3( m ), 1.0 );
}
)glsl";

// The frame index counts passed-through frames too, as the host's frame numbers do.
constexpr int64_t kLogEveryFrames = 30;

int flag(bool on) {
    return on ? 1 : 0;
}

double d(float value) {
    return static_cast<double>(value);
}

} // namespace

SubjectProbe::SubjectProbe() : fx::PassEffect(kSubjectProbeInfo, kSubjectProbeBody) {}

// Expects frame.subject to be set. With kLogEveryFrames = 30, frames 0, 30 and 60 always log, and
// a person flag turning on at frame 7 logs frame 7 as well.
void SubjectProbe::preRender(const fx::Frame& frame) {
    const fx::SubjectInfo& s = *frame.subject;
    const bool due = frame.frameIndex % kLogEveryFrames == 0 || s.hasPerson != lastHasPerson_ ||
                     s.hasFace != lastHasFace_;
    // The flags are stored before the early return, so each change logs once rather than on every
    // later frame.
    lastHasPerson_ = s.hasPerson;
    lastHasFace_ = s.hasFace;
    if (!due) {
        return;
    }
    // fx::log formats into a fixed buffer on the stack and hands it to the host at once.
    fx::log("subject person=%d box=%.4f,%.4f,%.4f,%.4f head=%.4f,%.4f,%.4f face=%d "
            "%.4f,%.4f,%.4f,%.4f alpha=%d plum=%.3f,%.3f,%.3f flum=%.3f,%.3f,%.3f",
            flag(s.hasPerson), d(s.box[0]), d(s.box[1]), d(s.box[2]), d(s.box[3]), d(s.head[0]),
            d(s.head[1]), d(s.head[2]), flag(s.hasFace), d(s.face[0]), d(s.face[1]), d(s.face[2]),
            d(s.face[3]), flag(s.inputHasAlpha), d(s.personLum[0]), d(s.personLum[1]),
            d(s.personLum[2]), d(s.frameLum[0]), d(s.frameLum[1]), d(s.frameLum[2]));
}

} // namespace subjectprobe
