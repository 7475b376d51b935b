#include "host/cli/clip_probe.h"

#include "host/cli/cli_error.h"
#include "host/cli/subprocess.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <utility>

namespace host::cli {

namespace {

double parseRate(const std::string& rate) {
    const size_t slash = rate.find('/');
    const double num = std::atof(rate.substr(0, slash).c_str());
    const double den = slash == std::string::npos ? 1.0 : std::atof(rate.substr(slash + 1).c_str());
    return den > 0.0 ? num / den : 0.0;
}

// The video's average rate from its packets' timestamps: how many there are over the time from the
// first one's start to the last one's end; 0 when they do not tell. Containers such as Matroska,
// WebM and AVI give no average rate of their own but the nominal one.
double packetRate(const std::string& ffprobe, const std::string& path) {
    Subprocess probe;
    std::string error;
    if (!probe.start({ffprobe, "-v", "error", "-select_streams", "v:0", "-show_entries",
                      "packet=pts_time,duration_time", "-of", "csv=p=0", "file:" + path},
                     false, true, error)) {
        return 0.0;
    }
    std::istringstream lines(probe.readAll());
    if (probe.wait() != 0) {
        return 0.0;
    }
    long packets = 0;
    double start = 0.0;
    double end = 0.0;
    for (std::string line; std::getline(lines, line);) {
        const size_t comma = line.find(',');
        if (comma == std::string::npos || line.compare(0, 3, "N/A") == 0) {
            continue; // a packet without a time
        }
        const double time = std::atof(line.c_str());
        const double duration = std::atof(line.c_str() + comma + 1);
        start = packets == 0 ? time : std::min(start, time);
        end = packets == 0 ? time + duration : std::max(end, time + duration);
        ++packets;
    }
    return packets > 1 && end > start ? double(packets) / (end - start) : 0.0;
}

} // namespace

std::string rateText(double fps) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", fps);
    return text;
}

ClipInfo probeClip(const std::string& ffprobe, const std::string& path,
                   const std::vector<std::string>& inputOptions) {
    Subprocess probe;
    std::string error;
    std::vector<std::string> arguments{
        ffprobe,
        "-v",
        "error",
        "-show_entries",
        "stream=codec_type,codec_name,width,height,r_frame_rate,avg_frame_rate,nb_frames:"
        "stream_tags=alpha_mode:stream_side_data=rotation:format=duration",
        "-of",
        "flat"};
    arguments.insert(arguments.end(), inputOptions.begin(), inputOptions.end());
    arguments.push_back("file:" + path);
    if (!probe.start(arguments, false, true, error)) {
        throw failure(error);
    }
    const std::string text = probe.readAll();
    if (probe.wait() != 0) {
        throw failure("input " + path + " is not a clip ffmpeg can read: " + probe.errorSummary());
    }
    // Lines like streams.stream.0.width=320 and format.duration="2.000000".
    std::map<std::string, std::string> fields;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        std::string value = line.substr(equals + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        fields[line.substr(0, equals)] = value;
    }
    ClipInfo clip;
    int video = -1;
    for (int stream = 0; fields.count("streams.stream." + std::to_string(stream) + ".codec_type");
         ++stream) {
        const std::string type = fields["streams.stream." + std::to_string(stream) + ".codec_type"];
        if (type == "video" && video < 0) {
            video = stream;
        }
        if (type == "audio" && !clip.hasAudio) {
            clip.hasAudio = true;
            clip.audioCodec = fields["streams.stream." + std::to_string(stream) + ".codec_name"];
        }
    }
    if (video < 0) {
        throw failure("input " + path + " is not a clip ffmpeg can read: it has no video stream");
    }
    const std::string prefix = "streams.stream." + std::to_string(video) + ".";
    clip.width = std::atoi(fields[prefix + "width"].c_str());
    clip.height = std::atoi(fields[prefix + "height"].c_str());
    // Phone clips store their pictures sideways with a rotation to show them by; ffmpeg's decoder
    // turns them upright, so the upright size is the one to render at.
    const std::string sideData = prefix + "side_data_list.";
    for (const auto& [key, value] : fields) {
        const bool isRotation = key.compare(0, sideData.size(), sideData) == 0 && key.size() > 9 &&
                                key.compare(key.size() - 9, 9, ".rotation") == 0;
        if (isRotation && std::abs(std::atoi(value.c_str())) % 180 == 90) {
            std::swap(clip.width, clip.height);
        }
    }
    clip.vp9Alpha =
        fields[prefix + "codec_name"] == "vp9" && fields[prefix + "tags.alpha_mode"] == "1";
    clip.rate = fields[prefix + "r_frame_rate"];
    clip.fps = parseRate(clip.rate);
    // A clip of varying rate reports a "real" rate that only its timestamps share (often far
    // above its average); it is then resampled to its average rate, keeping its length.
    const std::string average = fields[prefix + "avg_frame_rate"];
    const double averageFps = parseRate(average);
    if (averageFps > 0.0 && std::fabs(clip.fps - averageFps) > 0.01 * averageFps) {
        clip.rate = average;
        clip.fps = averageFps;
        clip.variableRate = true;
    } else if (inputOptions.empty()) {
        // The container's average may only repeat the nominal rate: the packets tell.
        const double packetFps = packetRate(ffprobe, path);
        if (packetFps > 0.0 && std::fabs(clip.fps - packetFps) > 0.01 * packetFps) {
            clip.rate = rateText(packetFps);
            clip.fps = packetFps;
            clip.variableRate = true;
        }
    }
    if (clip.width <= 0 || clip.height <= 0 || clip.fps <= 0.0) {
        throw failure("input " + path + " is not a clip ffmpeg can read: no picture size or rate");
    }
    clip.frames = std::atoi(fields[prefix + "nb_frames"].c_str());
    if (clip.frames <= 0) {
        const double duration = std::atof(fields["format.duration"].c_str());
        clip.frames = int(std::lround(duration * clip.fps));
    }
    return clip;
}

} // namespace host::cli
