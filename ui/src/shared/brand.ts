// The mark keeps the proportions of its artwork (731 × 806); the word never gets
// smaller than 18 px.
export function lockupSizes(size: number): { markWidth: number; markHeight: number; wordSize: number } {
  return {
    markWidth: size,
    markHeight: Math.round((size * 806) / 731),
    wordSize: Math.max(18, Math.round(size * 0.7)),
  };
}
