#include "engine/core/Math.h"

#include <cfloat>
#include <limits>

namespace engine::core {

// ---- vectors -----------------------------------------------------------------

Vector2 Vector2::Normalized() const {
    float len = Magnitude();
    // Below this length the direction is noise; zero is the honest answer.
    return len > kEpsilon ? *this / len : Vector2{};
}

Vector3 Vector3::Normalized() const {
    float len = Magnitude();
    return len > kEpsilon ? *this / len : Vector3{};
}

// ---- quaternions --------------------------------------------------------------

Quaternion Quaternion::Euler(Vector3 degrees) {
    const float hx = degrees.x * kDegToRad * 0.5f;
    const float hy = degrees.y * kDegToRad * 0.5f;
    const float hz = degrees.z * kDegToRad * 0.5f;
    const Quaternion qx{std::sin(hx), 0, 0, std::cos(hx)};
    const Quaternion qy{0, std::sin(hy), 0, std::cos(hy)};
    const Quaternion qz{0, 0, std::sin(hz), std::cos(hz)};
    // The rightmost factor acts first on a vector: Z, then X, then Y.
    return qy * qx * qz;
}

Quaternion Quaternion::AngleAxis(float degrees, Vector3 axis) {
    Vector3 n = axis.Normalized();
    if (n == Vector3{}) return Identity();
    const float h = degrees * kDegToRad * 0.5f;
    const float s = std::sin(h);
    return {n.x * s, n.y * s, n.z * s, std::cos(h)};
}

namespace {

float WrapDegrees(float deg) {
    float r = std::fmod(deg, 360.0f);
    if (r < 0) r += 360.0f;
    // fmod can land exactly on 360 after the correction of a tiny negative value.
    if (r >= 360.0f || r == 0.0f) r = 0.0f;
    return r;
}

} // namespace

Vector3 Quaternion::EulerAngles() const {
    const Quaternion q = Normalized();
    // Entries of the rotation matrix R = Ry * Rx * Rz that isolate the angles:
    // R12 = -sin(x), R02 = sin(y)cos(x), R22 = cos(y)cos(x), R10 = cos(x)sin(z), R11 = cos(x)cos(z).
    const float r12 = 2 * (q.y * q.z - q.w * q.x);
    const float r02 = 2 * (q.x * q.z + q.w * q.y);
    const float r22 = 1 - 2 * (q.x * q.x + q.y * q.y);
    const float r10 = 2 * (q.x * q.y + q.w * q.z);
    const float r11 = 1 - 2 * (q.x * q.x + q.z * q.z);
    const float sin_x = Clamp(-r12, -1.0f, 1.0f);
    float x = std::asin(sin_x), y, z;
    if (std::fabs(sin_x) < 0.99999f) {
        y = std::atan2(r02, r22);
        z = std::atan2(r10, r11);
    } else {
        // Gimbal lock: Y and Z turn about the same axis; put it all into Y.
        const float r00 = 1 - 2 * (q.y * q.y + q.z * q.z);
        const float r20 = 2 * (q.x * q.z - q.w * q.y);
        y = std::atan2(-r20, r00);
        z = 0;
    }
    return {WrapDegrees(x * kRadToDeg), WrapDegrees(y * kRadToDeg), WrapDegrees(z * kRadToDeg)};
}

Quaternion Quaternion::Inverse() const {
    const float n = x * x + y * y + z * z + w * w;
    if (n <= 0) return Identity();
    return {-x / n, -y / n, -z / n, w / n};
}

Quaternion Quaternion::Normalized() const {
    const float n = std::sqrt(x * x + y * y + z * z + w * w);
    if (n < kEpsilon) return Identity();
    return {x / n, y / n, z / n, w / n};
}

Quaternion Quaternion::operator*(const Quaternion& o) const {
    return {
        w * o.x + x * o.w + y * o.z - z * o.y,
        w * o.y - x * o.z + y * o.w + z * o.x,
        w * o.z + x * o.y - y * o.x + z * o.w,
        w * o.w - x * o.x - y * o.y - z * o.z,
    };
}

Vector3 Quaternion::operator*(Vector3 v) const {
    // v' = v + w t + u x t with t = 2 (u x v): the expanded q v q* for unit q.
    const Vector3 u{x, y, z};
    const Vector3 t = Vector3::Cross(u, v) * 2.0f;
    return v + t * w + Vector3::Cross(u, t);
}

float Quaternion::Angle(const Quaternion& a, const Quaternion& b) {
    const Quaternion na = a.Normalized(), nb = b.Normalized();
    const float dot = std::fabs(na.x * nb.x + na.y * nb.y + na.z * nb.z + na.w * nb.w);
    if (dot >= 1.0f - 1e-7f) return 0.0f;
    return 2.0f * std::acos(dot) * kRadToDeg;
}

// ---- matrices ---------------------------------------------------------------

Matrix4x4 Matrix4x4::TRS(Vector3 translation, Quaternion rotation, Vector3 scale) {
    const Quaternion q = rotation;
    const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    Matrix4x4 r;
    r.m[0][0] = (1 - 2 * (yy + zz)) * scale.x;
    r.m[0][1] = 2 * (xy + wz) * scale.x;
    r.m[0][2] = 2 * (xz - wy) * scale.x;
    r.m[0][3] = 0;
    r.m[1][0] = 2 * (xy - wz) * scale.y;
    r.m[1][1] = (1 - 2 * (xx + zz)) * scale.y;
    r.m[1][2] = 2 * (yz + wx) * scale.y;
    r.m[1][3] = 0;
    r.m[2][0] = 2 * (xz + wy) * scale.z;
    r.m[2][1] = 2 * (yz - wx) * scale.z;
    r.m[2][2] = (1 - 2 * (xx + yy)) * scale.z;
    r.m[2][3] = 0;
    r.m[3][0] = translation.x;
    r.m[3][1] = translation.y;
    r.m[3][2] = translation.z;
    r.m[3][3] = 1;
    return r;
}

Matrix4x4 Matrix4x4::operator*(const Matrix4x4& o) const {
    Matrix4x4 r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row)
            r.m[c][row] = m[0][row] * o.m[c][0] + m[1][row] * o.m[c][1] + m[2][row] * o.m[c][2] +
                          m[3][row] * o.m[c][3];
    return r;
}

Vector3 Matrix4x4::MultiplyPoint(Vector3 p) const {
    Vector3 r{
        m[0][0] * p.x + m[1][0] * p.y + m[2][0] * p.z + m[3][0],
        m[0][1] * p.x + m[1][1] * p.y + m[2][1] * p.z + m[3][1],
        m[0][2] * p.x + m[1][2] * p.y + m[2][2] * p.z + m[3][2],
    };
    const float w = m[0][3] * p.x + m[1][3] * p.y + m[2][3] * p.z + m[3][3];
    // w == 0 is a point at infinity: there is nothing sensible to divide by.
    return w != 0.0f ? r / w : r;
}

Vector3 Matrix4x4::MultiplyPoint3x4(Vector3 p) const {
    return {
        m[0][0] * p.x + m[1][0] * p.y + m[2][0] * p.z + m[3][0],
        m[0][1] * p.x + m[1][1] * p.y + m[2][1] * p.z + m[3][1],
        m[0][2] * p.x + m[1][2] * p.y + m[2][2] * p.z + m[3][2],
    };
}

Vector3 Matrix4x4::MultiplyVector(Vector3 v) const {
    return {
        m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z,
        m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z,
        m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z,
    };
}

bool Matrix4x4::TryInverse(Matrix4x4& out) const {
    // Cofactors through the 2x2 minors of the top and bottom row pairs, in
    // double so that float inputs lose nothing before the division.
    auto a = [this](int row, int col) { return static_cast<double>(m[col][row]); };
    const double s0 = a(0, 0) * a(1, 1) - a(1, 0) * a(0, 1);
    const double s1 = a(0, 0) * a(1, 2) - a(1, 0) * a(0, 2);
    const double s2 = a(0, 0) * a(1, 3) - a(1, 0) * a(0, 3);
    const double s3 = a(0, 1) * a(1, 2) - a(1, 1) * a(0, 2);
    const double s4 = a(0, 1) * a(1, 3) - a(1, 1) * a(0, 3);
    const double s5 = a(0, 2) * a(1, 3) - a(1, 2) * a(0, 3);
    const double c5 = a(2, 2) * a(3, 3) - a(3, 2) * a(2, 3);
    const double c4 = a(2, 1) * a(3, 3) - a(3, 1) * a(2, 3);
    const double c3 = a(2, 1) * a(3, 2) - a(3, 1) * a(2, 2);
    const double c2 = a(2, 0) * a(3, 3) - a(3, 0) * a(2, 3);
    const double c1 = a(2, 0) * a(3, 2) - a(3, 0) * a(2, 2);
    const double c0 = a(2, 0) * a(3, 1) - a(3, 0) * a(2, 1);
    const double det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;

    // Singular when the determinant is negligible against Hadamard's bound (the
    // product of the column lengths): a scale-free test, so a tiny uniform scale
    // still inverts while a collapsed axis does not. For affine matrices the
    // translation column is left out of the bound, since it cannot affect the
    // determinant and would otherwise make far-away objects look singular.
    const bool affine = m[0][3] == 0 && m[1][3] == 0 && m[2][3] == 0 && m[3][3] == 1;
    double bound = 1;
    for (int c = 0; c < (affine ? 3 : 4); ++c) {
        double len2 = 0;
        for (int r = 0; r < (affine ? 3 : 4); ++r) len2 += a(r, c) * a(r, c);
        bound *= std::sqrt(len2);
    }
    if (!(std::fabs(det) > static_cast<double>(FLT_EPSILON) * bound) || !std::isfinite(det)) return false;

    const double inv = 1.0 / det;
    double b[4][4]; // b[row][col]
    b[0][0] = (a(1, 1) * c5 - a(1, 2) * c4 + a(1, 3) * c3) * inv;
    b[0][1] = (-a(0, 1) * c5 + a(0, 2) * c4 - a(0, 3) * c3) * inv;
    b[0][2] = (a(3, 1) * s5 - a(3, 2) * s4 + a(3, 3) * s3) * inv;
    b[0][3] = (-a(2, 1) * s5 + a(2, 2) * s4 - a(2, 3) * s3) * inv;
    b[1][0] = (-a(1, 0) * c5 + a(1, 2) * c2 - a(1, 3) * c1) * inv;
    b[1][1] = (a(0, 0) * c5 - a(0, 2) * c2 + a(0, 3) * c1) * inv;
    b[1][2] = (-a(3, 0) * s5 + a(3, 2) * s2 - a(3, 3) * s1) * inv;
    b[1][3] = (a(2, 0) * s5 - a(2, 2) * s2 + a(2, 3) * s1) * inv;
    b[2][0] = (a(1, 0) * c4 - a(1, 1) * c2 + a(1, 3) * c0) * inv;
    b[2][1] = (-a(0, 0) * c4 + a(0, 1) * c2 - a(0, 3) * c0) * inv;
    b[2][2] = (a(3, 0) * s4 - a(3, 1) * s2 + a(3, 3) * s0) * inv;
    b[2][3] = (-a(2, 0) * s4 + a(2, 1) * s2 - a(2, 3) * s0) * inv;
    b[3][0] = (-a(1, 0) * c3 + a(1, 1) * c1 - a(1, 2) * c0) * inv;
    b[3][1] = (a(0, 0) * c3 - a(0, 1) * c1 + a(0, 2) * c0) * inv;
    b[3][2] = (-a(3, 0) * s3 + a(3, 1) * s1 - a(3, 2) * s0) * inv;
    b[3][3] = (a(2, 0) * s3 - a(2, 1) * s1 + a(2, 2) * s0) * inv;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out.m[c][r] = static_cast<float>(b[r][c]);
    return true;
}

Matrix4x4 Matrix4x4::Inverse() const {
    Matrix4x4 r;
    if (!TryInverse(r)) return Identity();
    return r;
}

bool Matrix4x4::operator==(const Matrix4x4& o) const {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!Approximately(m[c][r], o.m[c][r])) return false;
    return true;
}

// ---- colours, bounds --------------------------------------------------------

Color Color::Lerp(Color a, Color b, float t) {
    t = Clamp01(t);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

namespace {

int HexDigit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

} // namespace

bool Color::FromHex(const char* text, Color& out) {
    if (!text || text[0] != '#') return false;
    uint8_t bytes[4] = {0, 0, 0, 255};
    int count = 0;
    const char* p = text + 1;
    for (; p[0] != '\0'; p += 2) {
        if (count == 4) return false; // more than eight digits
        const int hi = HexDigit(p[0]);
        const int lo = p[1] != '\0' ? HexDigit(p[1]) : -1;
        if (hi < 0 || lo < 0) return false;
        bytes[count++] = static_cast<uint8_t>(hi * 16 + lo);
    }
    if (count != 3 && count != 4) return false;
    out = FromBytes(bytes[0], bytes[1], bytes[2], bytes[3]);
    return true;
}

void Bounds::Encapsulate(Vector3 p) {
    Vector3 lo = min(), hi = max();
    lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
    hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    center = (lo + hi) * 0.5f;
    extents = (hi - lo) * 0.5f;
}

// ---- smoothing ----------------------------------------------------------------

// A critically damped spring towards `target`, stepped in closed form so the
// motion does not depend on the frame rate. With the smoothing time s (at least
// 0.0001), omega = 2 / s and x = omega * dt:
//   e      = 1 / (1 + x + 0.48 x^2 + 0.235 x^3)   (a Pade fit of exp(-x))
//   change = current - target, limited to +-max_speed * s
//   temp   = (velocity + omega * change) * dt
//   velocity' = (velocity - omega * temp) * e
//   result = (current - change) + (change + temp) * e
// A step that would carry the value past the original target stops on it
// with zero velocity, so the spring never overshoots.
float SmoothDamp(float current, float target, float& velocity, float smooth_time, float max_speed,
                 float delta_time) {
    smooth_time = std::fmax(0.0001f, smooth_time);
    const float omega = 2.0f / smooth_time;
    const float x = omega * delta_time;
    const float e = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    float change = current - target;
    const float original_target = target;
    const float max_change = max_speed * smooth_time;
    change = Clamp(change, -max_change, max_change);
    target = current - change;
    const float temp = (velocity + omega * change) * delta_time;
    velocity = (velocity - omega * temp) * e;
    float result = target + (change + temp) * e;
    if ((original_target - current > 0.0f) == (result > original_target)) {
        result = original_target;
        velocity = 0.0f;
    }
    return result;
}

// ---- printing -----------------------------------------------------------------

std::ostream& operator<<(std::ostream& os, Vector2 v) { return os << '(' << v.x << ", " << v.y << ')'; }
std::ostream& operator<<(std::ostream& os, Vector3 v) {
    return os << '(' << v.x << ", " << v.y << ", " << v.z << ')';
}
std::ostream& operator<<(std::ostream& os, Quaternion q) {
    return os << '(' << q.x << ", " << q.y << ", " << q.z << ", " << q.w << ')';
}
std::ostream& operator<<(std::ostream& os, Color c) {
    return os << "RGBA(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ')';
}
std::ostream& operator<<(std::ostream& os, Rect r) {
    return os << "(x:" << r.x << ", y:" << r.y << ", width:" << r.width << ", height:" << r.height << ')';
}

} // namespace engine::core
