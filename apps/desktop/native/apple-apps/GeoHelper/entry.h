#pragma once
// geo-helper's entry: one request from standard input, one tool, one reply on standard output.
namespace corvio::geo {

void runEntry();

}  // namespace corvio::geo
