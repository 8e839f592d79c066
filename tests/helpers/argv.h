// An argument vector for the tests that call main-like entry points.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testutil {

// Keeps an argument vector alive in the char** form that main-like entry points take (with
// the null pointer after the last).
class Argv {
public:
    Argv(std::vector<std::string> args) : m_args(std::move(args)) {
        for (auto& a : m_args)
            m_ptrs.push_back(a.data());
        m_ptrs.push_back(nullptr);
    }
    int argc() const { return int(m_args.size()); }
    char** argv() { return m_ptrs.data(); }

private:
    std::vector<std::string> m_args;
    std::vector<char*> m_ptrs;
};

}  // namespace testutil
