// EncoderSession over a vadav encoder instance.
#include <memory>
#include <string>
#include <vector>

#include "engine/encodersession.h"

namespace qar {

namespace {

class VadavSession final : public EncoderSession {
public:
    explicit VadavSession(vadav_encoder* encoder) : m_encoder(encoder) {}
    ~VadavSession() override { vadav_encoder_free(m_encoder); }
    VadavSession(const VadavSession&) = delete;
    VadavSession& operator=(const VadavSession&) = delete;

    int begin(const std::vector<std::string>& args) override {
        // The C interface wants writable strings. They stay alive for the whole job, so the
        // library may keep pointers into them until end.
        m_args = args;
        m_argv.clear();
        for (std::string& a : m_args)
            m_argv.push_back(a.data());
        m_argv.push_back(nullptr);
        return vadav_encoder_begin(m_encoder, static_cast<int>(m_args.size()), m_argv.data());
    }
    int step() override { return vadav_encoder_step(m_encoder); }
    int end() override { return vadav_encoder_end(m_encoder); }
    void setThreads(int threads) override { vadav_encoder_set_threads(m_encoder, threads); }
    void stop() override { vadav_encoder_stop(m_encoder); }
    int status(vadav_status& out) override { return vadav_encoder_status(m_encoder, &out); }
    std::string error() const override {
        const char* reason = vadav_encoder_error(m_encoder);
        return reason ? reason : "";
    }
    int failure(int& sysError) const override {
        return vadav_encoder_failure(m_encoder, &sysError);
    }
    bool shortInput(long long& promised, long long& encoded, int& sampleRate) const override {
        return vadav_encoder_short_input(m_encoder, &promised, &encoded, &sampleRate) != 0;
    }
    bool notes(long long& replaced, int& askedKbps, int& usedKbps) const override {
        replaced = vadav_encoder_replaced_samples(m_encoder);
        usedKbps = vadav_encoder_bitrate(m_encoder, &askedKbps);
        return replaced > 0 || usedKbps != askedKbps;
    }
    std::string tagNotes() const override {
        const char* notes = vadav_encoder_notes(m_encoder);
        return notes ? notes : "";
    }

private:
    vadav_encoder* m_encoder;
    std::vector<std::string> m_args;
    std::vector<char*> m_argv;
};

}  // namespace

EncoderFactory VadavEncoderFactory() {
    return []() -> std::unique_ptr<EncoderSession> {
        vadav_encoder* encoder = vadav_encoder_new();
        if (!encoder)
            return nullptr;
        // Every core until the runner says how many this file may use. The library's
        // threads keep to the worker's priority.
        vadav_encoder_set_threads(encoder, 0);
        return std::make_unique<VadavSession>(encoder);
    };
}

}  // namespace qar
