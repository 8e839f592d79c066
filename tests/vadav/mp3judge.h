// What the encoding tests share: an encoding on a fresh encoder, and reading the MP3 back with
// programs we did not write (ffprobe, mpg123).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "argv.h"
#include "testutil.h"
#include "vadav/vadav.h"

namespace mp3judge {

using testutil::Sh;

// The arguments of one encoding: a program name, the options, the input and the output.
inline std::vector<std::string> Args(const std::vector<std::string>& options, const std::string& in,
                                     const std::string& out) {
    std::vector<std::string> args{"DUMMY"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(in);
    args.push_back(out);
    return args;
}

// Runs one encoding on a fresh instance with that many threads: its result, and (when asked)
// its reason and the kind and system error of the failure.
inline int RunInstance(const std::vector<std::string>& args, std::string* error = nullptr,
                       int* failure = nullptr, int* sysError = nullptr, int threads = 1) {
    vadav_encoder* enc = vadav_encoder_new();
    vadav_encoder_set_threads(enc, threads);
    testutil::Argv a(args);
    const int rc = vadav_encoder_run(enc, a.argc(), a.argv());
    if (error != nullptr)
        *error = vadav_encoder_error(enc);
    int sys = 0;
    const int kind = vadav_encoder_failure(enc, &sys);
    if (failure != nullptr)
        *failure = kind;
    if (sysError != nullptr)
        *sysError = sys;
    vadav_encoder_free(enc);
    return rc;
}

// Encodes in into out with the options on a fresh instance; the error text when it fails.
inline int Encode(const std::vector<std::string>& options, const std::string& in,
                  const std::string& out, std::string* error = nullptr, int threads = 1) {
    return RunInstance(Args(options, in, out), error, nullptr, nullptr, threads);
}

// Runs a shell command that makes a fixture; true when it worked.
inline bool Make(const std::string& command) {
    return testutil::Run("(" + command + ") >/dev/null 2>&1").status == 0;
}

// ffprobe's JSON for the file: streams, format and tags.
inline std::string Probe(const std::string& path) {
    return testutil::Run("ffprobe -v error -show_streams -show_format -of json " + Sh(path)).out;
}

// The same, with the frames of each stream counted by reading them all (nb_read_frames).
inline std::string ProbeCountingFrames(const std::string& path) {
    return testutil::Run("ffprobe -v error -count_frames -show_streams -show_format -of json " +
                         Sh(path))
        .out;
}

// The value of the first "key": value in ffprobe's JSON, from offset on, without quotes.
inline std::string JsonValue(const std::string& json, const std::string& key,
                             std::size_t from = 0) {
    const std::string k = "\"" + key + "\": ";
    const std::size_t at = json.find(k, from);
    if (at == std::string::npos)
        return "<none>";
    const std::size_t b = at + k.size();
    const std::size_t e = json.find_first_of(",\n", b);
    std::string v = json.substr(b, e - b);
    if (v.size() >= 2 && v.front() == '"')
        v = v.substr(1, v.size() - 2);
    return v;
}

// A tag of the file (ffprobe lists the file's own tags last).
inline std::string TagValue(const std::string& json, const std::string& key) {
    const std::size_t tags = json.rfind("\"tags\": {");
    return tags == std::string::npos ? "<none>" : JsonValue(json, key, tags);
}

// What mpg123 plays, as 16-bit samples interleaved (it honours the LAME tag's delay and
// padding, so the count is the stream's true length).
inline std::vector<std::int16_t> Decode(const std::string& path) {
    const std::string raw = testutil::Run("mpg123 -q -s " + Sh(path)).out;
    std::vector<std::int16_t> pcm(raw.size() / 2);
    std::memcpy(pcm.data(), raw.data(), pcm.size() * 2);
    return pcm;
}

// RMS of one channel of decoded samples, full scale 1, leaving out the first and last eighth
// (where filters ring).
inline double Rms(const std::vector<std::int16_t>& pcm, int channels, int channel) {
    const std::size_t frames = pcm.size() / std::size_t(channels);
    const std::size_t skip = frames / 8;
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = skip; i + skip < frames; ++i, ++n) {
        const double v = pcm[i * std::size_t(channels) + std::size_t(channel)] / 32768.0;
        sum += v * v;
    }
    return n == 0 ? 0.0 : std::sqrt(sum / double(n));
}

}  // namespace mp3judge
