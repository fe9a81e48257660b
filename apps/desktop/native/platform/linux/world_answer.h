#pragma once
// How the world-backed substitutes answer: the work runs against the world later, on the main
// loop, as one reading of the file (World::Reading), and its value or error goes to the handler
// exactly once.
#include <functional>
#include <utility>

#include "platform/geo_types.h"
#include "platform/linux/geo_world.h"
#include "platform/run_loop.h"

namespace corvio::platform::world {

template <class T>
void answerLater(std::function<T(World&)> work, std::function<void(Outcome<T>)> handler) {
  postToMainLoop([work = std::move(work), handler = std::move(handler)] {
    Outcome<T> outcome = [&]() -> Outcome<T> {
      try {
        World world = World::open();
        World::Reading reading(world);
        return work(world);
      } catch (const NativeError& error) {
        return error;
      }
    }();
    handler(std::move(outcome));
  });
}

}  // namespace corvio::platform::world
