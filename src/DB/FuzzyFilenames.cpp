#include "DB/FuzzyFilenames.h"

#include <algorithm>
#include <limits>

#include "Classes/text/Tools.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace skarvel {

namespace {

constexpr size_t cNone = std::numeric_limits<size_t>::max();

// The next code point of UTF-8 text; a byte that starts no valid sequence is
// taken as the character of its value.
char32_t NextCodePoint(const std::string& iText, size_t& ioPos) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(iText[i]); };
  const unsigned char first = byte(ioPos);
  int length = 0;
  char32_t code = 0;
  if (first < 0x80) {
    ++ioPos;
    return first;
  }
  if ((first & 0xE0) == 0xC0) {
    length = 2;
    code = first & 0x1F;
  } else if ((first & 0xF0) == 0xE0) {
    length = 3;
    code = first & 0x0F;
  } else if ((first & 0xF8) == 0xF0) {
    length = 4;
    code = first & 0x07;
  }
  if (length == 0 || ioPos + length > iText.size()) {
    ++ioPos;
    return first;
  }
  for (int i = 1; i < length; ++i) {
    if ((byte(ioPos + i) & 0xC0) != 0x80) {
      ++ioPos;
      return first;
    }
    code = (code << 6) | (byte(ioPos + i) & 0x3F);
  }
  static constexpr char32_t cSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < cSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    ++ioPos;
    return first;
  }
  ioPos += length;
  return code;
}

// The kind of character a name's counts keep: each letter and digit on its
// own, the usual punctuation of file names too, the rest shared by twenty.
unsigned CountSlot(char16_t c) {
  if (c >= u'a' && c <= u'z') return c - u'a';
  if (c >= u'0' && c <= u'9') return 26 + (c - u'0');
  switch (c) {
    case u' ':
      return 36;
    case u'-':
      return 37;
    case u'_':
      return 38;
    case u'.':
      return 39;
    case u'(':
      return 40;
    case u')':
      return 41;
    case u'&':
      return 42;
    case u'\'':
      return 43;
    default:
      return 44 + c % 20;
  }
}

TFuzzyFilenameMatcher::TName MakeName(const std::string& iFilename) {
  TFuzzyFilenameMatcher::TName name;
  name.Key = FuzzyFilenameKey(iFilename);
  // A count of 255 would stand for more, and the bound would no longer hold.
  name.Counted = name.Key.size() < 255;
  if (name.Counted)
    for (char16_t c : name.Key) ++name.Counts[CountSlot(c)];
  return name;
}

// Every character one name has more of than the other must be deleted or
// replaced, each in an edit of its own: the larger of the two excesses is
// at most the distance. Their sum is what the counts differ by, their
// difference what the lengths differ by.
size_t CountBound(const uint8_t* iCountsA, bool iCountedA, size_t iLengthA, const uint8_t* iCountsB, bool iCountedB,
                  size_t iLengthB) {
  const size_t lengthDifference = iLengthA > iLengthB ? iLengthA - iLengthB : iLengthB - iLengthA;
  if (!iCountedA || !iCountedB) return lengthDifference;
  size_t sum = 0;
#if defined(__SSE2__)
  for (int i = 0; i < 64; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iCountsA + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iCountsB + i));
    const __m128i s = _mm_sad_epu8(x, y);
    sum += static_cast<size_t>(_mm_cvtsi128_si32(s)) + static_cast<size_t>(_mm_extract_epi16(s, 4));
  }
#else
  for (int i = 0; i < 64; ++i) sum += iCountsA[i] > iCountsB[i] ? iCountsA[i] - iCountsB[i] : iCountsB[i] - iCountsA[i];
#endif
  return (sum + lengthDifference) / 2;
}

// The distance by the full table, row by row; above iLimit the answer is
// iLimit + 1 as soon as a whole row lies above it.
size_t TableDistance(const std::u16string& a, const std::u16string& b, size_t iLimit) {
  if (a.empty()) return b.size();
  if (b.empty()) return a.size();
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    size_t smallest = row[0];
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
      smallest = std::min(smallest, row[j]);
    }
    if (smallest > iLimit) return iLimit + 1;
  }
  return std::min(row[b.size()], iLimit + 1);
}

// The distance of a pattern of 1 to 64 characters, whose bit masks per
// character are in iMasks, to iText, a column of the table per character
// in one machine word (bit-parallel). Above iLimit the answer is iLimit + 1,
// given as soon as the rest of iText cannot bring it down far enough.
size_t BitDistance(const uint64_t* iMasks, size_t iPatternLength, const std::u16string& iText, size_t iLimit) {
  uint64_t positive = iPatternLength == 64 ? ~uint64_t{0} : (uint64_t{1} << iPatternLength) - 1;
  uint64_t negative = 0;
  const uint64_t last = uint64_t{1} << (iPatternLength - 1);
  size_t score = iPatternLength;
  const size_t n = iText.size();
  for (size_t j = 0; j < n; ++j) {
    const uint64_t equal = iMasks[iText[j]];
    const uint64_t xv = equal | negative;
    const uint64_t xh = (((equal & positive) + positive) ^ positive) | equal;
    uint64_t horizontalPositive = negative | ~(xh | positive);
    uint64_t horizontalNegative = positive & xh;
    if (horizontalPositive & last)
      ++score;
    else if (horizontalNegative & last)
      --score;
    horizontalPositive = (horizontalPositive << 1) | 1;
    horizontalNegative <<= 1;
    positive = horizontalNegative | ~(xv | horizontalPositive);
    negative = horizontalPositive & xv;
    // Each character left can lower the score by one at most.
    if (score > iLimit + (n - j - 1)) return iLimit + 1;
  }
  return std::min(score, iLimit + 1);
}

}  // namespace

std::u16string FuzzyFilenameKey(const std::string& iFilename) {
  const size_t slash = iFilename.find_last_of("/\\");
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  std::u16string key;
  key.reserve(iFilename.size() - start);
  for (size_t pos = start; pos < iFilename.size();) {
    const char32_t code = LowerCaseUnicode(NextCodePoint(iFilename, pos));
    if (code >= 0x10000) {
      key.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
      key.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      key.push_back(static_cast<char16_t>(code));
    }
  }
  return key;
}

size_t FilenameEditDistance(const std::u16string& a, const std::u16string& b) {
  return TableDistance(a, b, std::max(a.size(), b.size()));
}

// The work space of one comparison: the matched old names, the bit masks of
// the new name being placed and where each group of equal old names stands.
struct TFuzzyFilenameMatcher::TSearch {
  std::vector<char> Taken;
  std::vector<uint64_t> Masks = std::vector<uint64_t>(0x10000, 0);
  std::unordered_map<const std::vector<uint32_t>*, size_t> EqualCursor;
};

TFuzzyFilenameMatcher::TFuzzyFilenameMatcher(const std::vector<std::string>& iLeft,
                                             const std::vector<std::string>& iRight) {
  fLeft.reserve(iLeft.size());
  for (const std::string& name : iLeft) fLeft.push_back(MakeName(name));
  fRight.reserve(iRight.size());
  for (uint32_t i = 0; i < iRight.size(); ++i) {
    fRight.push_back(MakeName(iRight[i]));
    const std::u16string& key = fRight.back().Key;
    if (fRightByLength.size() <= key.size()) fRightByLength.resize(key.size() + 1);
    TEntry entry{};
    std::copy(std::begin(fRight.back().Counts), std::end(fRight.back().Counts), entry.Counts);
    entry.Index = i;
    entry.Counted = fRight.back().Counted;
    fRightByLength[key.size()].push_back(entry);
    fRightByKey[key].push_back(i);
  }
}

TFuzzyFilenameMatcher::~TFuzzyFilenameMatcher() = default;

TFilenameMatching TFuzzyFilenameMatcher::Match(size_t iMaxDistance, const IProgressIndicatorPtr& iPI) const {
  TFilenameMatching result;
  TSearch search;
  search.Taken.assign(fRight.size(), 0);
  std::vector<char> leftTaken(fLeft.size(), 0);
  ISimpleProgressIndicatorAccessPtr progress;
  if (iPI)
    progress =
        iPI->StartSimpleProgress(static_cast<int64_t>(fLeft.size()) * static_cast<int64_t>(fRight.size()), rmPercent);

  for (size_t l = 0; l < fLeft.size(); ++l) {
    const TName& left = fLeft[l];
    size_t bestDistance = cNone, bestRight = cNone;

    // An equal name is as near as a name gets; the first one not taken wins.
    if (auto equal = fRightByKey.find(left.Key); equal != fRightByKey.end()) {
      size_t& cursor = search.EqualCursor[&equal->second];
      while (cursor < equal->second.size() && search.Taken[equal->second[cursor]]) ++cursor;
      if (cursor < equal->second.size()) {
        bestDistance = 0;
        bestRight = equal->second[cursor];
      }
    }

    if (bestRight == cNone && iMaxDistance > 0 && !fRight.empty()) {
      const size_t m = left.Key.size();
      const bool bitParallel = m >= 1 && m <= 64;
      if (bitParallel)
        for (size_t i = 0; i < m; ++i) search.Masks[left.Key[i]] |= uint64_t{1} << i;
      bestDistance = iMaxDistance + 1;
      // Lengths nearest to the new name's first: their names are the likely
      // near ones, and a near one found early lets the bounds skip the rest.
      for (size_t delta = 0; delta <= bestDistance && delta <= iMaxDistance; ++delta) {
        for (int side = 0; side < (delta == 0 ? 1 : 2); ++side) {
          const size_t length = side == 0 ? m + delta : m - delta;
          if ((side == 1 && delta > m) || length >= fRightByLength.size()) continue;
          for (const TEntry& entry : fRightByLength[length]) {
            const uint32_t r = entry.Index;
            if (search.Taken[r]) continue;
            // Another name at the same distance counts only when it comes
            // earlier. (Equal names were looked at above: none is at 0 here.)
            if (bestDistance == 0) break;
            const size_t limit = bestRight != cNone && r < bestRight ? bestDistance : bestDistance - 1;
            if (CountBound(left.Counts, left.Counted, m, entry.Counts, entry.Counted, length) > limit) continue;
            const std::u16string& right = fRight[r].Key;
            const size_t distance = m == 0        ? right.size()
                                    : bitParallel ? BitDistance(search.Masks.data(), m, right, limit)
                                                  : TableDistance(left.Key, right, limit);
            if (distance <= limit) {
              bestDistance = distance;
              bestRight = r;
            }
          }
        }
      }
      if (bitParallel)
        for (size_t i = 0; i < m; ++i) search.Masks[left.Key[i]] = 0;
    }

    if (bestRight != cNone) {
      search.Taken[bestRight] = 1;
      leftTaken[l] = 1;
      result.Pairs.push_back({l, bestRight, bestDistance});
    }
    if (progress) progress->SetPosition(static_cast<int64_t>(l + 1) * static_cast<int64_t>(fRight.size()));
  }

  for (size_t l = 0; l < fLeft.size(); ++l)
    if (!leftTaken[l]) result.UnmatchedLeft.push_back(l);
  for (size_t r = 0; r < fRight.size(); ++r)
    if (!search.Taken[r]) result.UnmatchedRight.push_back(r);
  return result;
}

}  // namespace skarvel
