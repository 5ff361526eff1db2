// q482peer: the least a unit can be, on a pseudo-terminal, for timing the
// PC's turn-round (scripts/bench). It answers the flash-loader entry code
// with the prompt and "P" with "Send file:" at once, then acknowledges every
// record with "." the moment its line end arrives, and after the end-of-file
// record sends the success report. No line pacing, no timers: whatever time
// passes between its "." and the next record's first byte is the PC's.
//
//   q482peer --link PATH --gaps FILE
//
// Prints "PTY /dev/pts/N" on stdout. Until SIGTERM or SIGINT; then writes, to
// FILE, one line per record after the first: the milliseconds from the
// write of the "." before it to the moment its first byte was read. A PC that
// starts over (a new entry code) starts a new list.
// Linux only; built by scripts/bench, with sim/include on the include path.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "q482sim/pty.h"
#include "q482sim/texts.h"

namespace {

// The simulated unit's own texts.
const std::string kEntryCode(q482sim::kFlashEntryCode, sizeof q482sim::kFlashEntryCode - 1);
const std::string kPrompt = q482sim::kLoaderPrompt;
const std::string kFilePrompt = q482sim::kFilePrompt;
const std::string kReport = q482sim::kSuccessReport;
const std::string kEndRecord = ":00000001FF";

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

double NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

bool WriteAll(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        ssize_t w = write(fd, s.data() + done, s.size() - done);
        if (w < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (w <= 0)
            return false;
        done += size_t(w);
    }
    return true;
}

enum class State { Entry, AwaitP, Stream, Done };

class Peer {
public:
    explicit Peer(int master) : master_(master) {}

    // Bytes read at time t (taken as soon as the wait returned).
    void Take(const char* p, size_t n, double t) {
        for (size_t i = 0; i < n; ++i)
            Byte(p[i], t);
    }
    const std::vector<double>& Gaps() const { return gaps_; }

private:
    void Byte(char c, double t) {
        recent_ += c;
        if (recent_.size() > kEntryCode.size())
            recent_.erase(0, recent_.size() - kEntryCode.size());
        if (recent_ == kEntryCode) {  // from any state: the PC starts over
            gaps_.clear();
            WriteAll(master_, kPrompt);
            state_ = State::AwaitP;
            return;
        }
        switch (state_) {
        case State::AwaitP:
            if (c == 'P') {
                WriteAll(master_, kFilePrompt);
                state_ = State::Stream;
                chunk_.clear();
                ackAt_ = -1;
            }
            break;
        case State::Stream:
            if (chunk_.empty() && ackAt_ >= 0)
                gaps_.push_back(t - ackAt_);
            chunk_ += c;
            if (c == '\n') {
                bool end = chunk_.compare(0, kEndRecord.size(), kEndRecord) == 0;
                WriteAll(master_, ".");
                ackAt_ = NowMs();
                chunk_.clear();
                if (end) {
                    WriteAll(master_, kReport);
                    state_ = State::Done;
                }
            }
            break;
        case State::Entry:
        case State::Done: break;
        }
    }

    int master_;
    State state_ = State::Entry;
    std::string recent_, chunk_;
    double ackAt_ = -1;
    std::vector<double> gaps_;
};

int Usage() {
    std::fputs("usage: q482peer --link PATH --gaps FILE\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string link, gapsFile;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--link" && i + 1 < argc)
            link = argv[++i];
        else if (a == "--gaps" && i + 1 < argc)
            gapsFile = argv[++i];
        else
            return Usage();
    }
    if (link.empty() || gapsFile.empty())
        return Usage();

    // The slave held open: the master never reports a hang-up while no PC
    // has the port open; this end never reads it.
    q482sim::Pty pty;
    if (!q482sim::OpenPty("q482peer", link, true, &pty))
        return 1;
    const int master = pty.master;
    const std::string slave = pty.slave;

    struct sigaction sa = {};
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    std::printf("PTY %s\n", slave.c_str());
    std::fflush(stdout);

    Peer peer(master);
    char buf[4096];
    while (!g_stop) {
        pollfd p = {master, POLLIN, 0};
        int r = poll(&p, 1, -1);
        double t = NowMs();
        if (r < 0) {
            if (errno == EINTR)
                continue;
            std::perror("q482peer: poll");
            break;
        }
        if (!(p.revents & POLLIN))
            continue;
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0)
            peer.Take(buf, size_t(n), t);
    }

    int rc = 0;
    FILE* f = std::fopen(gapsFile.c_str(), "w");
    if (f) {
        for (double g : peer.Gaps())
            std::fprintf(f, "%.4f\n", g);
        std::fclose(f);
    } else {
        std::perror(("q482peer: " + gapsFile).c_str());
        rc = 1;
    }
    unlink(link.c_str());
    close(pty.heldSlave);
    close(master);
    return rc;
}
