/*
 * Supplies vectors, rotations, matrices, colours and boxes as plain values that carry their own
 * data and share no state. Short operations are inline, many of them usable in constant
 * expressions; the longer ones are only declared. Placement flows from a translation, a Quaternion
 * and a scale through Matrix4x4::TRS into one matrix, whose Multiply methods then map points and
 * directions. Where a type has equality it is exact, except on Matrix4x4, which tolerates
 * rounding.
 */
#pragma once
// Small value types for placement and colour. Single precision, like the scene data.
// Rotations are unit quaternions; Euler angles are degrees, applied Z, then X, then Y.

#include <cmath>
#include <cstdint>
#include <ostream>

namespace engine::core {

inline constexpr float kPi = 3.14159265358979323846f;
inline constexpr float kDegToRad = kPi / 180.0f;
inline constexpr float kRadToDeg = 180.0f / kPi;
// Default tolerance of Approximately. It does not enter the vector, colour or rectangle
// comparisons.
inline constexpr float kEpsilon = 1e-5f;

struct Vector2 {
    float x = 0, y = 0;
    constexpr Vector2() = default;
    constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}
    constexpr Vector2 operator+(Vector2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vector2 operator-(Vector2 o) const { return {x - o.x, y - o.y}; }
    constexpr Vector2 operator-() const { return {-x, -y}; }
    constexpr Vector2 operator*(float s) const { return {x * s, y * s}; }
    // There is no test for zero: with IEEE floats, dividing by 0 yields infinities or NaN instead
    // of failing.
    constexpr Vector2 operator/(float s) const { return {x / s, y / s}; }
    Vector2& operator+=(Vector2 o) { x += o.x; y += o.y; return *this; }
    Vector2& operator-=(Vector2 o) { x -= o.x; y -= o.y; return *this; }
    Vector2& operator*=(float s) { x *= s; y *= s; return *this; }
    // Compares member by member with no tolerance, and C++20 derives != from it. RectTransform's
    // setters use it to skip unchanged values, so even a last-bit difference counts as a change. A
    // NaN member makes a value unequal to itself.
    constexpr bool operator==(const Vector2&) const = default;
    // The index is not range-checked: 0 gives x and any other value gives y.
    float operator[](int i) const { return i == 0 ? x : y; }
    float& operator[](int i) { return i == 0 ? x : y; }
    float Magnitude() const { return std::sqrt(x * x + y * y); }
    // Avoids the square root, so compare it with a squared limit: a length below 5 means a result
    // below 25.
    constexpr float SqrMagnitude() const { return x * x + y * y; }
    Vector2 Normalized() const;
    static constexpr Vector2 Scale(Vector2 a, Vector2 b) { return {a.x * b.x, a.y * b.y}; }
    static constexpr float Dot(Vector2 a, Vector2 b) { return a.x * b.x + a.y * b.y; }
    // t is not clamped, so values outside 0 to 1 extrapolate: from (0, 0) to (10, 20), t = 1.5
    // gives (15, 30).
    static constexpr Vector2 Lerp(Vector2 a, Vector2 b, float t) { return a + (b - a) * t; }
    static float Distance(Vector2 a, Vector2 b) { return (a - b).Magnitude(); }
    static constexpr Vector2 Zero() { return {0, 0}; }
    static constexpr Vector2 One() { return {1, 1}; }
};
constexpr Vector2 operator*(float s, Vector2 v) { return v * s; }

struct Vector3 {
    float x = 0, y = 0, z = 0;
    constexpr Vector3() = default;
    constexpr Vector3(float x_, float y_, float z_ = 0) : x(x_), y(y_), z(z_) {}
    constexpr Vector3(Vector2 v) : x(v.x), y(v.y), z(0) {} // NOLINT: implicit like the scene data's 2-D values
    // Explicit because z is lost; the opposite conversion is implicit since it only adds z = 0.
    constexpr explicit operator Vector2() const { return {x, y}; }
    constexpr Vector3 operator+(Vector3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vector3 operator-(Vector3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vector3 operator-() const { return {-x, -y, -z}; }
    constexpr Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
    Vector3& operator+=(Vector3 o) { x += o.x; y += o.y; z += o.z; return *this; }
    Vector3& operator-=(Vector3 o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    constexpr bool operator==(const Vector3&) const = default;
    // As in Vector2, the last component also answers for every index out of range: anything but 0
    // and 1 gives z.
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    float Magnitude() const { return std::sqrt(x * x + y * y + z * z); }
    constexpr float SqrMagnitude() const { return x * x + y * y + z * z; }
    Vector3 Normalized() const;
    static constexpr Vector3 Scale(Vector3 a, Vector3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
    static constexpr float Dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    // The order of the arguments matters, since swapping them negates the result. (1, 0, 0) with
    // (0, 1, 0) gives (0, 0, 1).
    static constexpr Vector3 Cross(Vector3 a, Vector3 b) {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
    static constexpr Vector3 Lerp(Vector3 a, Vector3 b, float t) { return a + (b - a) * t; }
    static float Distance(Vector3 a, Vector3 b) { return (a - b).Magnitude(); }
    static constexpr Vector3 Zero() { return {0, 0, 0}; }
    static constexpr Vector3 One() { return {1, 1, 1}; }
    static constexpr Vector3 Forward() { return {0, 0, 1}; }
};
constexpr Vector3 operator*(float s, Vector3 v) { return v * s; }

struct Vector4 {
    float x = 0, y = 0, z = 0, w = 0;
    constexpr bool operator==(const Vector4&) const = default;
};

struct Quaternion {
    // w starts at 1, so a default-constructed value is the identity rotation and not an all-zero
    // quaternion, which represents no rotation.
    float x = 0, y = 0, z = 0, w = 1;
    constexpr bool operator==(const Quaternion&) const = default;
    static constexpr Quaternion Identity() { return {0, 0, 0, 1}; }
    // Degrees; rotation about Z first, then X, then Y.
    static Quaternion Euler(Vector3 degrees);
    static Quaternion Euler(float x, float y, float z) { return Euler(Vector3{x, y, z}); }
    static Quaternion AngleAxis(float degrees, Vector3 axis);
    Vector3 EulerAngles() const;
    Quaternion Inverse() const;
    Quaternion Normalized() const;
    Quaternion operator*(const Quaternion& o) const;
    Vector3 operator*(Vector3 v) const; // rotates v
    static float Angle(const Quaternion& a, const Quaternion& b);
};

// Column-major 4x4 matrix: m[column][row]. Points are column vectors.
struct Matrix4x4 {
    // Each inner brace is one column. The default is the identity, which is why Identity() can
    // return an empty initializer.
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    static Matrix4x4 Identity() { return {}; }
    static Matrix4x4 TRS(Vector3 translation, Quaternion rotation, Vector3 scale);
    // Takes the usual row-then-column order and swaps it for storage: At(0, 3) is m[3][0], the top
    // entry of the last column. Indexing m directly needs the reverse order.
    float& At(int row, int column) { return m[column][row]; }
    float At(int row, int column) const { return m[column][row]; }
    Matrix4x4 operator*(const Matrix4x4& o) const;
    Vector3 MultiplyPoint(Vector3 p) const;      // full projective
    Vector3 MultiplyPoint3x4(Vector3 p) const;   // affine
    Vector3 MultiplyVector(Vector3 v) const;     // no translation
    // False when the matrix is singular; `out` is then untouched.
    bool TryInverse(Matrix4x4& out) const;
    // The result alone cannot tell a singular matrix from one whose inverse really is the
    // identity; call TryInverse where that matters.
    Matrix4x4 Inverse() const;                   // identity when singular
    // Element-wise within kEpsilon (relative, see Approximately).
    bool operator==(const Matrix4x4& o) const;
};

struct Color {
    // Alpha starts at 1, so a default colour is opaque black, the same as Black() and unlike
    // Clear().
    float r = 0, g = 0, b = 0, a = 1;
    constexpr bool operator==(const Color&) const = default;
    static constexpr Color White() { return {1, 1, 1, 1}; }
    static constexpr Color Black() { return {0, 0, 0, 1}; }
    static constexpr Color Clear() { return {0, 0, 0, 0}; }
    static Color Lerp(Color a, Color b, float t);
    // "#RRGGBB" or "#RRGGBBAA" (case-insensitive); false on anything else.
    static bool FromHex(const char* text, Color& out);
    // Maps 0 to 255 onto 0 to 1: 255 gives exactly 1 and 51 gives about 0.2. Leaving out a means
    // opaque.
    static Color FromBytes(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
        return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
    }
};

// An axis-aligned rectangle by its minimum corner and size.
struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
    constexpr bool operator==(const Rect&) const = default;
    constexpr float xMin() const { return x; }
    constexpr float yMin() const { return y; }
    constexpr float xMax() const { return x + width; }
    constexpr float yMax() const { return y + height; }
    constexpr Vector2 min() const { return {x, y}; }
    constexpr Vector2 max() const { return {x + width, y + height}; }
    constexpr Vector2 size() const { return {width, height}; }
    constexpr Vector2 center() const { return {x + width / 2, y + height / 2}; }
    // The minimum edges are inside and the maximum edges outside, so two rectangles sharing an
    // edge never both claim a point on it. With x = 0 and width = 10, 0 is in and 10 is out. A
    // zero or negative size contains nothing.
    constexpr bool Contains(Vector2 p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
    // The corners are not sorted: x0 = 5 and x1 = 2 give a width of -3.
    static constexpr Rect MinMax(float x0, float y0, float x1, float y1) { return {x0, y0, x1 - x0, y1 - y0}; }
};

// Stored as a centre and half-sizes, unlike Rect. On one axis, centre 5 and extent 2 span 3 to 7,
// a size of 4.
struct Bounds {
    Vector3 center;
    Vector3 extents;
    Vector3 min() const { return center - extents; }
    Vector3 max() const { return center + extents; }
    Vector3 size() const { return extents * 2; }
    void Encapsulate(Vector3 p);
};

// The tolerance is absolute while both values are within 1 of zero and grows with the larger
// magnitude beyond that: about 0.00001 near 0, but about 0.01 near 1000. A NaN on either side
// gives false.
inline bool Approximately(float a, float b, float eps = kEpsilon) { return std::fabs(a - b) <= eps * std::fmax(1.0f, std::fmax(std::fabs(a), std::fabs(b))); }
// Expects lo <= hi. A NaN v fails both comparisons and is returned unchanged.
inline float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline float Clamp01(float v) { return Clamp(v, 0.0f, 1.0f); }
inline float Lerp(float a, float b, float t) { return a + (b - a) * t; }
// velocity is a mutable reference, so the caller must supply a variable of its own for it.
float SmoothDamp(float current, float target, float& velocity, float smooth_time, float max_speed, float delta_time);

std::ostream& operator<<(std::ostream& os, Vector2 v);
std::ostream& operator<<(std::ostream& os, Vector3 v);
std::ostream& operator<<(std::ostream& os, Quaternion q);
std::ostream& operator<<(std::ostream& os, Color c);
std::ostream& operator<<(std::ostream& os, Rect r);

} // namespace engine::core
