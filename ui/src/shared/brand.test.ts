import { expect, it } from "vitest";
import { lockupSizes } from "./brand";

it.each([
  [20, { markWidth: 20, markHeight: 22, wordSize: 18 }],
  [36, { markWidth: 36, markHeight: 40, wordSize: 25 }],
  [40, { markWidth: 40, markHeight: 44, wordSize: 28 }],
])("a lockup of size %i", (size, expected) => {
  expect(lockupSizes(size)).toEqual(expected);
});
