#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

// An edge later than this counts as late in the summary.
inline constexpr std::chrono::microseconds LateEdge{10};

// How late the edges of a pulse came: to 100 ns up to 100 us, to 10 us up to 10 ms, the worst
// exactly; in a fixed space however long the run.
class LatenessTally {
public:
    using Duration = std::chrono::nanoseconds;

    void note(Duration lateness);
    std::uint64_t count() const { return m_count; }
    std::uint64_t late() const { return m_late; } // later than LateEdge
    Duration worst() const { return m_worst; }
    // The lateness that `share` of the edges did not exceed, rounded up to its step.
    Duration quantile(double share) const;

private:
    static constexpr Duration FineStep{100};
    static constexpr Duration CoarseStep{10'000};
    static constexpr std::size_t FineSteps = 1000;                      // up to 100 us
    static constexpr std::size_t CoarseSteps = 990;                     // up to 10 ms
    static constexpr std::size_t Buckets = FineSteps + CoarseSteps + 2; // and one beyond
    static std::size_t bucketOf(Duration lateness);
    Duration upperEdge(std::size_t bucket) const;

    std::array<std::uint64_t, Buckets> m_buckets{};
    std::uint64_t m_count = 0;
    std::uint64_t m_late = 0;
    Duration m_worst{};
};
