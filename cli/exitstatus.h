// The exit statuses of qar-cli, its batch and its watch.
#pragma once

namespace qar {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

}  // namespace qar
