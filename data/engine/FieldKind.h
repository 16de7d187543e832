#pragma once

// What a field holds, from its column's declared type.
enum class TFieldKind { Text, Integer, Real, DateTime, Binary };
