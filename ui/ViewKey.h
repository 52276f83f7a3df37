// The keys the two views turn into posted commands, apart from the command table they lead to.
#pragma once

enum class ViewKey { Insert, Delete, Enter, Other };
