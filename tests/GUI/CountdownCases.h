#pragma once
// What every countdown of an on-air item shows at the turn of a second: the
// player panel, the playlist row, the cart face and the database manager's
// preview read their time left from one table, so that a view that rounds
// its own way (down, or up) fails here.
namespace skarvel::test {

struct TCountdownCase {
  double Left;        // seconds left of the item
  const char* Short;  // as "m:ss" (panel, row, cart face)
  const char* Long;   // as "hh:mm:ss" (database preview)
};

// Ordered by the time left, longest first: a playing item passes them in this order.
inline constexpr TCountdownCase kCountdownCases[] = {
    {8.9, "0:09", "00:00:09"}, {8.5, "0:09", "00:00:09"}, {8.4, "0:08", "00:00:08"},
    {8.0, "0:08", "00:00:08"}, {0.5, "0:01", "00:00:01"}, {0.4, "0:00", "00:00:00"},
};

}  // namespace skarvel::test
