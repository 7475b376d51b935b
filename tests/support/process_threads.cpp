/*
 * Reads /proc/self/task. processThreads lists each numeric task entry and parses its stat line
 * through threadState. newThreads compares two such snapshots by thread id. A thread that exits
 * between the listing and the read is dropped rather than reported.
 */
#include "tests/support/process_threads.h"

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <sstream>

namespace subjecttest {

std::optional<ThreadState> threadState(int id) {
    std::ifstream file("/proc/self/task/" + std::to_string(id) + "/stat");
    std::string text;
    if (!std::getline(file, text)) {
        return std::nullopt;
    }
    // "id (name) state ppid ...": the name may hold blanks and brackets, the last ')' ends it.
    const size_t open = text.find('(');
    const size_t close = text.rfind(')');
    // The check close < open rejects a line whose last ')' comes before its first '('.
    if (open == std::string::npos || close == std::string::npos || close < open) {
        return std::nullopt;
    }
    ThreadState t;
    t.id = id;
    t.name = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 1));
    std::string field;
    // Fields after the name, counting the state as 3: utime is 14 and stime 15.
    for (int n = 3; n <= 15 && rest >> field; ++n) {
        if (n == 3) {
            t.state = field.empty() ? '?' : field[0];
        } else if (n == 14 || n == 15) {
            t.cpuTicks += std::stoull(field);
        }
    }
    return t;
}

std::vector<ThreadState> processThreads() {
    std::vector<ThreadState> threads;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) {
        return threads;
    }
    while (const dirent* entry = readdir(dir)) {
        // atoi gives 0 for "." and "..", so the id > 0 test skips them.
        const int id = std::atoi(entry->d_name);
        if (id > 0) {
            if (const std::optional<ThreadState> t = threadState(id)) {
                threads.push_back(*t);
            }
        }
    }
    closedir(dir);
    return threads;
}

std::vector<ThreadState> newThreads(const std::vector<ThreadState>& before,
                                    const std::vector<ThreadState>& now) {
    std::vector<ThreadState> added;
    for (const ThreadState& t : now) {
        const bool known = std::any_of(before.begin(), before.end(),
                                       [&t](const ThreadState& b) { return b.id == t.id; });
        // rfind(prefix, 0) can match only at position 0, which makes this a starts-with test.
        if (!known && t.alive() && t.name.rfind("llvmpipe", 0) != 0) {
            added.push_back(t);
        }
    }
    return added;
}

} // namespace subjecttest
