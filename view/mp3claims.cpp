/*
 * Records the first WAV to claim each MP3 path and reports later conflicting claims.
 */
#include "view/mp3claims.h"

namespace qar {

const std::string* Mp3Claims::Claim(const std::string& mp3, const std::string& wav) {
    const auto [it, fresh] = m_owners.emplace(mp3, wav);
    return fresh ? nullptr : &it->second;
}

}  // namespace qar
