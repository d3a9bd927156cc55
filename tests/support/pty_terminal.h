// A pseudo-terminal in place of standard input and output, for tests of the terminal
// session and of the loop that runs on it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "tui/term/terminal.h"
#include "common/wake.h"

using Clock = std::chrono::steady_clock;

inline long long elapsed_ms(Clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// Runs action on a thread of its own after ms milliseconds; the caller joins it.
inline std::thread after_ms(int ms, std::function<void()> action)
{
    return std::thread([ms, action = std::move(action)] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        action();
    });
}

constexpr char ENTER[] = "\x1b[?1049h\x1b[?25l\x1b[2J\x1b[?1000h\x1b[?1002h\x1b[?1006h\x1b[?1004h";
constexpr char LEAVE[] = "\x1b[?1004l\x1b[?1006l\x1b[?1002l\x1b[?1000l\x1b[0m\x1b[?25h\x1b[?1049l";

// Standard input and output of the test process become the slave side of a fresh
// pseudo-terminal; a thread collects everything written to it.
class PtyTerminal : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(tcgetattr(slave_, &original_), 0);
        saved_in_ = dup(STDIN_FILENO);
        saved_out_ = dup(STDOUT_FILENO);
        fflush(stdout);
        dup2(slave_, STDIN_FILENO);
        dup2(slave_, STDOUT_FILENO);
        reader_ = std::thread([this] { collect(); });
    }

    void TearDown() override
    {
        terminal_restore();
        wake_close();
        fflush(stdout);
        dup2(saved_in_, STDIN_FILENO);
        dup2(saved_out_, STDOUT_FILENO);
        close(saved_in_);
        close(saved_out_);
        stop_reader();
        if (master_ >= 0)
            close(master_);
        close(slave_);
        // Failure messages were printed to the pseudo-terminal with everything else.
        if (HasFailure()) {
            std::string shown;
            for (char c : output_)
                shown += c == '\x1b' ? std::string("\\e") : std::string(1, c);
            fprintf(stderr, "The terminal received (failure messages included):\n%s\n", shown.c_str());
        }
    }

    void collect()
    {
        while (!stop_) {
            struct pollfd pfd {master_, POLLIN, 0};
            if (poll(&pfd, 1, 10) <= 0)
                continue;
            char chunk[4096];
            ssize_t n = read(master_, chunk, sizeof chunk);
            if (n <= 0)
                return;
            std::lock_guard<std::mutex> lock(mu_);
            output_.append(chunk, static_cast<size_t>(n));
        }
    }

    void stop_reader()
    {
        stop_ = true;
        if (reader_.joinable())
            reader_.join();
    }

    // Everything the terminal received so far (waits briefly for it to arrive).
    std::string output(size_t at_least)
    {
        auto start = Clock::now();
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mu_);
                if (output_.size() >= at_least || elapsed_ms(start) > 2000)
                    return output_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // True once the terminal has received needle (waits up to 2 s for it).
    bool received(const std::string &needle)
    {
        return received_when([&] { return output_.find(needle) != std::string::npos; });
    }

    // True once what the terminal received ends with tail (waits up to 2 s for it).
    bool received_last(const std::string &tail)
    {
        return received_when([&] {
            return output_.size() >= tail.size() &&
                   output_.compare(output_.size() - tail.size(), tail.size(), tail) == 0;
        });
    }

    // Waits up to 2 s until check, run under the output's lock, says yes.
    bool received_when(const std::function<bool()> &check)
    {
        auto start = Clock::now();
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mu_);
                if (check())
                    return true;
            }
            if (elapsed_ms(start) > 2000)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // Forgets what the terminal received so far.
    void clear_output()
    {
        std::lock_guard<std::mutex> lock(mu_);
        output_.clear();
    }

    void type(const std::string &bytes)
    {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    void open_terminal()
    {
        char error[200] = "";
        ASSERT_TRUE(terminal_open(error, sizeof error)) << error;
    }

    InputEvent next(int timeout_ms)
    {
        InputEvent e{};
        terminal_next_event(&e, timeout_ms);
        return e;
    }

    int master_ = -1;
    int slave_ = -1;
    int saved_in_ = -1;
    int saved_out_ = -1;
    termios original_{};
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::mutex mu_;          // protects output_
    std::string output_;
};

