/*
 * Turns reads and interrupts of the status lines into accepted level changes. Each line has one
 * candidate slot: sample() opens, keeps or drops it by comparing the read with m_levels, held()
 * tests its age, and accept() reports it and updates m_levels. interrupted() puts a candidate in
 * Status3's slot itself, then passes the read that followed to sample(). start() must come first,
 * since m_levels is the base of the comparisons.
 */
#include "status_edges.h"

#include <algorithm>
#include <optional>

namespace {

constexpr int weightOf(std::size_t index) {
    return 1 << index;
}

} // namespace

StatusEdges::StatusEdges(int watched, int riseOnly, Clock::duration debounce, Timing& timing)
    : m_watched(watched)
    , m_riseOnly(riseOnly & watched)
    , m_debounce(debounce)
    , m_timing(timing) {}

void StatusEdges::start(const StatusLook& look) {
    // Rise-only lines stay out of the levels, here and in accept(), so each interrupt on them
    // counts as a new rise.
    m_levels = look.value & m_watched & ~m_riseOnly;
    m_candidates = {};
}

std::vector<StatusEdge> StatusEdges::sample(const StatusLook& look) {
    std::vector<StatusEdge> edges;
    // The time and wall time of this look, read once and only when a new level needs them.
    std::optional<Candidate> stamp;
    for (std::size_t i = 0; i < m_candidates.size(); ++i) {
        const int weight = weightOf(i);
        if ((m_watched & weight) == 0)
            continue;
        Candidate& candidate = m_candidates[i];
        const bool high = (look.value & weight) != 0;
        // A read cannot open a candidate here; it can only cancel one from an interrupt when the
        // line is low again.
        if (m_riseOnly & weight) {
            if (candidate.active && !high)
                candidate.active = false;
        } else if (high == ((m_levels & weight) != 0)) {
            candidate.active = false;
        } else if (!candidate.active) {
            if (!stamp)
                stamp = Candidate{
                    true,       false, look.fresh ? look.at : m_timing.now(), m_timing.wallNow(),
                    look.value, 0};
            candidate = *stamp;
            candidate.high = high;
        }
        // With a debounce of 5 ms, a level first seen at 100 ms is not accepted at 103 but is at
        // 105, with 100 as its time.
        if (candidate.active && held(candidate, look.at))
            accept(i, edges);
    }
    // One look accepts the lines in their order; their first looks may lie apart.
    std::stable_sort(edges.begin(), edges.end(),
                     [](const StatusEdge& a, const StatusEdge& b) { return a.at < b.at; });
    return edges;
}

std::vector<StatusEdge> StatusEdges::interrupted(Clock::time_point at, int count,
                                                 const StatusLook& after) {
    std::vector<StatusEdge> edges;
    constexpr std::size_t index = 3;
    static_assert(weightOf(index) == InterruptLine);
    if (m_watched & InterruptLine) {
        const bool reportedHigh = (m_levels & InterruptLine) != 0;
        Candidate& candidate = m_candidates[index];
        // Under debounce an interrupt while Status3 stands high is a bounce of that level.
        if (m_debounce == Clock::duration::zero() || m_riseOnly & InterruptLine || !reportedHigh)
            candidate = {true, true, at, m_timing.wallNow(), after.value, count};
        if (candidate.active && m_debounce == Clock::duration::zero())
            accept(index, edges);
    }
    // Comes after the rise was accepted: if the line already reads low again, its fall follows in
    // the same result, unless it is rise-only. Under debounce such a read drops the candidate
    // instead.
    std::vector<StatusEdge> read = sample(after);
    edges.insert(edges.end(), read.begin(), read.end());
    return edges;
}

bool StatusEdges::pending() const {
    return std::any_of(m_candidates.begin(), m_candidates.end(),
                       [](const Candidate& candidate) { return candidate.active; });
}

bool StatusEdges::held(const Candidate& candidate, Clock::time_point now) const {
    // Without debounce also a look whose time is an earlier read's (back to back).
    return m_debounce == Clock::duration::zero() || now - candidate.at >= m_debounce;
}

void StatusEdges::accept(std::size_t index, std::vector<StatusEdge>& edges) {
    const int weight = weightOf(index);
    Candidate& candidate = m_candidates[index];
    edges.push_back({weight, candidate.high, candidate.at, candidate.wall, candidate.value,
                     candidate.interrupts});
    if ((m_riseOnly & weight) == 0)
        m_levels = candidate.high ? (m_levels | weight) : (m_levels & ~weight);
    candidate.active = false;
}
