#pragma once

// The largest values the data register and the four control lines take.
inline constexpr int DataLimit = 255;
inline constexpr int ControlLimit = 15;
