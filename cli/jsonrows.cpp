#include "cli/jsonrows.h"

#include <cstdio>
#include <string>

#include "cli/outputtext.h"
#include "settings/settingskeys.h"
#include "vadav/vadav.h"

namespace qar {

namespace {

// The bitrate an encoding of the file would use: the asked one, or the highest its MP3's
// sample rate can carry; 0 when the file's rate is not known.
int BitrateFor(const std::string& wav, bool anyInput, int kbps) {
    int rate = 0, bits = 0, channels = 0, format = 0;
    if (readWavInfo(wav.c_str(), &rate, &bits, &channels, &format) != 0 && anyInput)
        vadav_read_sound_info(wav.c_str(), &rate, nullptr, nullptr, nullptr);
    return rate > 0 ? vadav_bitrate_for(rate, kbps) : 0;
}

}  // namespace

void PrintJsonRow(const FileRow& row, const RowPlan& plan, const EngineOptions& options) {
    static const char* const kKeys[kColumnCount] = {"name",     "info",     "size",    "date",
                                                    "mp3_name", "mp3_size", "mp3_date"};
    std::string line = "{";
    for (int c = 0; c < kColumnCount; ++c)
        line += JsonString(kKeys[c]) + ":" + JsonString(row.Text(c)) + ",";
    line += "\"wav\":" + JsonString(plan.wav) + ",\"mp3\":" + JsonString(plan.mp3);
    line += std::string(",\"encodable\":") + (plan.problem.empty() ? "true" : "false");
    line += ",\"problem\":" + (plan.problem.empty() ? "null" : JsonString(plan.problem));
    // What an encoding would use: a rate that cannot carry the asked bitrate gets less.
    const int kbps = plan.problem.empty()
                         ? BitrateFor(plan.wav, options.input == kInputAny, options.bitrate)
                         : 0;
    line += ",\"kbps\":" + (kbps > 0 ? std::to_string(kbps) : std::string("null"));
    line += std::string(",\"encode\":") + (plan.Encodes() ? "true" : "false") + "}\n";
    std::fputs(line.c_str(), stdout);
}

}  // namespace qar
