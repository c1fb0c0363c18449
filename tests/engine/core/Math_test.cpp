/*
 * Checks the math types by comparing their results with numbers worked out by hand or with a
 * second way of computing the same thing. Three helpers return AssertionResults, so a failed check
 * prints the offending values: vectors are compared by distance, rotations by the angle between
 * them and matrices element by element. Many tests walk a table of cases and name the current row
 * with SCOPED_TRACE. The SmoothDamp tests instead feed a value and its velocity back into the
 * function frame after frame, so there the order of calls matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "engine/core/Math.h"

namespace engine::core {
namespace {

// An absolute tolerance, whatever the size of the values, so checks that gather more rounding pass
// a wider one, such as 1e-3f for matrix inverses.
constexpr float kTol = 1e-4f;

::testing::AssertionResult Near(Vector3 actual, Vector3 expected, float tol = kTol) {
    // A NaN distance makes this comparison false, so a NaN result ends up in the failure branch
    // below.
    if ((actual - expected).Magnitude() <= tol) return ::testing::AssertionSuccess();
    std::ostringstream os;
    os << "got " << actual << ", expected " << expected;
    return ::testing::AssertionFailure() << os.str();
}

::testing::AssertionResult SameRotation(Quaternion a, Quaternion b, float tol_degrees = 0.01f) {
    // Comparing by angle lets q and -q count as equal, which a comparison of components would
    // reject.
    const float angle = Quaternion::Angle(a, b);
    if (angle <= tol_degrees) return ::testing::AssertionSuccess();
    std::ostringstream os;
    os << a << " and " << b << " differ by " << angle << " degrees";
    return ::testing::AssertionFailure() << os.str();
}

::testing::AssertionResult NearMatrix(const Matrix4x4& a, const Matrix4x4& b, float tol = kTol) {
    // Stops at the first element that is off. With tol = 0 the difference itself must be zero,
    // which the singular-matrix test uses to prove that nothing was written.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::fabs(a.At(r, c) - b.At(r, c)) > tol)
                return ::testing::AssertionFailure()
                       << "element (" << r << ", " << c << "): " << a.At(r, c) << " vs " << b.At(r, c);
    return ::testing::AssertionSuccess();
}

// ---- quaternions ------------------------------------------------------------

struct EulerCase {
    // Degrees about x, y and z, stored in that order although the turns are applied z, x, y.
    Vector3 euler;
    Vector3 input;
    Vector3 expected;
};

TEST(QuaternionTest, EulerRotatesAboutZThenXThenY) {
    const EulerCase cases[] = {
        {{90, 0, 0}, {0, 1, 0}, {0, 0, 1}},   // about X, right-handed: y -> z
        {{0, 90, 0}, {0, 0, 1}, {1, 0, 0}},   // about Y: z -> x
        {{0, 0, 90}, {1, 0, 0}, {0, 1, 0}},   // about Z: x -> y
        {{90, 0, 90}, {1, 0, 0}, {0, 0, 1}},  // Z first (x -> y), then X (y -> z)
        {{0, 90, 90}, {1, 0, 0}, {0, 1, 0}},  // Z first (x -> y); Y leaves y alone
        {{90, 90, 0}, {0, 1, 0}, {1, 0, 0}},  // X before Y: y -> z -> x
        {{90, 90, 90}, {1, 0, 0}, {1, 0, 0}}, // x -> y -> z -> x
        {{-90, 0, 0}, {0, 1, 0}, {0, 0, -1}},
        {{0, 0, 180}, {1, 2, 3}, {-1, -2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "euler " << c.euler);
        const Quaternion q = Quaternion::Euler(c.euler);
        EXPECT_TRUE(Near(q * c.input, c.expected));
        // The rightmost factor acts first, so this product spells out Z, then X, then Y. The order
        // shows in the row (90, 0, 90): with X first, (1, 0, 0) would stay put and then turn to
        // (0, 1, 0) instead of (0, 0, 1).
        const Quaternion composed = Quaternion::AngleAxis(c.euler.y, {0, 1, 0}) *
                                    Quaternion::AngleAxis(c.euler.x, {1, 0, 0}) *
                                    Quaternion::AngleAxis(c.euler.z, {0, 0, 1});
        // One rotated vector does not fix a rotation, since any further turn about the result
        // would go unseen. This compares the whole rotation.
        EXPECT_TRUE(SameRotation(q, composed));
    }
}

TEST(QuaternionTest, EulerAnglesRoundTrip) {
    struct Case {
        Vector3 in;
        Vector3 out; // angles are reported in [0, 360)
    };
    // Each x here lies strictly between -90 and 90, where the angles are unique up to full turns.
    // Beyond that range another triple describes the same rotation, and a correct answer could
    // differ from the input.
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0}},          {{10, 20, 30}, {10, 20, 30}},
        {{-30, 200, 45}, {330, 200, 45}}, {{45, -90, -170}, {45, 270, 190}},
        {{89, 10, 350}, {89, 10, 350}},   {{0, 720 + 15, 0}, {0, 15, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "euler " << c.in);
        const Vector3 out = Quaternion::Euler(c.in).EulerAngles();
        for (int i = 0; i < 3; ++i) {
            // Compare on the circle: 359.99 and 0.01 are neighbours.
            const float d = std::fmod(std::fabs(out[i] - c.out[i]), 360.0f);
            // For 359.995 against 0, d is 359.995 and 360 - d is 0.005, so the pair passes.
            EXPECT_LT(std::fmin(d, 360.0f - d), 0.01f) << "axis " << i << " gave " << out;
            // The circular comparison would accept -30 for 330, as d wraps from 360 to 0, so the
            // range needs its own checks.
            EXPECT_GE(out[i], 0.0f);
            EXPECT_LT(out[i], 360.0f);
        }
    }
}

TEST(QuaternionTest, EulerAnglesAtGimbalLockStillDescribeTheRotation) {
    // With x at 90 or -90 the Y and Z turns share one axis, and many triples give the same
    // rotation: (90, 10, 40) equals (90, -30, 0). The test therefore rebuilds the rotation from
    // the reported angles instead of comparing the angles.
    for (Vector3 e : {Vector3{90, 30, 0}, Vector3{90, 10, 40}, Vector3{-90, 25, -60}}) {
        SCOPED_TRACE(::testing::Message() << "euler " << e);
        const Quaternion q = Quaternion::Euler(e);
        EXPECT_TRUE(SameRotation(Quaternion::Euler(q.EulerAngles()), q, 0.05f));
    }
}

TEST(QuaternionTest, InverseAndProductsCompose) {
    const Quaternion a = Quaternion::Euler(30, -70, 110);
    const Quaternion b = Quaternion::AngleAxis(50, {1, 2, -3});
    const Vector3 v{0.5f, -2, 4};
    EXPECT_TRUE(SameRotation(a * a.Inverse(), Quaternion::Identity()));
    EXPECT_TRUE(Near(a.Inverse() * (a * v), v));
    EXPECT_TRUE(Near((a * b) * v, a * (b * v)));
    // A rotation keeps lengths: v is sqrt(0.25 + 4 + 16) = 4.5 long before and after.
    EXPECT_NEAR((a * v).Magnitude(), v.Magnitude(), kTol);
    // A scaled quaternion still inverts to the same rotation.
    const Quaternion scaled{a.x * 3, a.y * 3, a.z * 3, a.w * 3};
    EXPECT_TRUE(SameRotation(scaled.Inverse(), a.Inverse()));
    EXPECT_NEAR((Quaternion{0, 0, 0, 4}).Normalized().w, 1.0f, kTol);
    // Four zeros have no length to divide by, so the result has to be the identity instead of NaN.
    EXPECT_EQ(Quaternion({0, 0, 0, 0}).Normalized(), Quaternion::Identity());
}

TEST(QuaternionTest, AngleBetweenRotations) {
    // The axis (1, 1, 0) is not of unit length, yet the angle must come out as 30 degrees.
    EXPECT_NEAR(Quaternion::Angle(Quaternion::Identity(), Quaternion::AngleAxis(30, {1, 1, 0})), 30.0f, 1e-3f);
    EXPECT_NEAR(Quaternion::Angle(Quaternion::Euler(0, 10, 0), Quaternion::Euler(0, 100, 0)), 90.0f, 1e-3f);
    EXPECT_NEAR(Quaternion::Angle(Quaternion::Identity(), Quaternion::AngleAxis(180, {0, 0, 1})), 180.0f, 1e-2f);
    // q and -q are the same rotation.
    const Quaternion q = Quaternion::Euler(20, 40, 60);
    EXPECT_NEAR(Quaternion::Angle(q, Quaternion{-q.x, -q.y, -q.z, -q.w}), 0.0f, 1e-3f);
    // A zero axis has no direction to turn about.
    EXPECT_EQ(Quaternion::AngleAxis(45, Vector3{}), Quaternion::Identity());
}

// ---- matrices ---------------------------------------------------------------

TEST(MatrixTest, TrsAppliesScaleThenRotationThenTranslation) {
    const Vector3 t{3, -1, 2};
    const Quaternion r = Quaternion::Euler(0, 0, 90);
    const Vector3 s{2, 3, 4};
    const Matrix4x4 m = Matrix4x4::TRS(t, r, s);
    // (1, 1, 1) -> scaled (2, 3, 4) -> rotated about Z (-3, 2, 4) -> moved (0, 1, 6)
    EXPECT_TRUE(Near(m.MultiplyPoint3x4({1, 1, 1}), {0, 1, 6}));
    // A TRS matrix has (0, 0, 0, 1) as its last row, so w stays 1 and the divide changes nothing.
    EXPECT_TRUE(Near(m.MultiplyPoint({1, 1, 1}), {0, 1, 6}));
    // Vectors skip the translation: this is the point's result (0, 1, 6) less (3, -1, 2).
    EXPECT_TRUE(Near(m.MultiplyVector({1, 1, 1}), {-3, 2, 4}));
    EXPECT_FLOAT_EQ(m.At(0, 3), 3.0f); // translation in the last column
    // Products apply right to left.
    const Matrix4x4 move = Matrix4x4::TRS({10, 0, 0}, Quaternion::Identity(), Vector3::One());
    EXPECT_TRUE(Near((move * m).MultiplyPoint3x4({1, 1, 1}), {10, 1, 6}));
    // Here the move comes first, so its 10 units are scaled and turned too: (11, 1, 1) -> (22, 3,
    // 4) -> (-3, 22, 4) -> (0, 21, 6).
    EXPECT_TRUE(Near((m * move).MultiplyPoint3x4({1, 1, 1}), m.MultiplyPoint3x4({11, 1, 1})));
}

TEST(MatrixTest, InverseRoundTrips) {
    struct Case {
        const char* name;
        Matrix4x4 m;
    };
    Matrix4x4 projective;
    // A perspective-like matrix: rows are (row, column) below.
    const float values[4][4] = {{1.5f, 0, 0.2f, 0}, {0, 2, -0.3f, 0}, {0, 0, -1.2f, -2.2f}, {0, 0, -1, 0}};
    // Copying through At keeps the table readable by rows, while the matrix stores its elements by
    // column.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) projective.At(r, c) = values[r][c];
    // The tiny scale has a determinant of about 1e-12 and is still invertible, so a fixed cut-off
    // on the determinant would wrongly reject it.
    const Case cases[] = {
        {"identity", Matrix4x4::Identity()},
        {"trs", Matrix4x4::TRS({1, 2, 3}, Quaternion::Euler(10, 20, 30), {2, 0.5f, -3})},
        {"tiny uniform scale", Matrix4x4::TRS({0, 0, 0}, Quaternion::Euler(0, 45, 0), {1e-4f, 1e-4f, 1e-4f})},
        {"projective", projective},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix4x4 inv;
        // ASSERT leaves the whole test on failure, because the checks below mean nothing without a
        // written inverse.
        ASSERT_TRUE(c.m.TryInverse(inv));
        EXPECT_TRUE(NearMatrix(c.m * inv, Matrix4x4::Identity(), 1e-3f));
        EXPECT_TRUE(NearMatrix(inv * c.m, Matrix4x4::Identity(), 1e-3f));
        EXPECT_TRUE(c.m.Inverse() == inv);
    }
    // Far from the origin the translation must not make the matrix look singular.
    const Vector3 far{3e7f, -2e7f, 5e6f};
    const Quaternion turn = Quaternion::Euler(0, 0, 30);
    Matrix4x4 far_inv;
    ASSERT_TRUE(Matrix4x4::TRS(far, turn, Vector3::One()).TryInverse(far_inv));
    // Undoing "turn, then move" means moving back by -far first and turning back second, hence the
    // inverse turn on the left.
    EXPECT_TRUE(far_inv == Matrix4x4::TRS({}, turn.Inverse(), Vector3::One()) *
                               Matrix4x4::TRS(-far, Quaternion::Identity(), Vector3::One()));

    const Matrix4x4 trs = Matrix4x4::TRS({1, 2, 3}, Quaternion::Euler(10, 20, 30), {2, 0.5f, -3});
    const Vector3 p{4, -5, 6};
    EXPECT_TRUE(Near(trs.Inverse().MultiplyPoint3x4(trs.MultiplyPoint3x4(p)), p));
    // Both steps need the divide by w: p gives w = -6 on the way out, from the last row (0, 0, -1,
    // 0).
    EXPECT_TRUE(Near(projective.Inverse().MultiplyPoint(projective.MultiplyPoint(p)), p, 1e-3f));
}

TEST(MatrixTest, SingularMatricesDoNotInvert) {
    Matrix4x4 same_rows;
    for (int c = 0; c < 4; ++c) {
        same_rows.At(0, c) = static_cast<float>(c + 1);
        // Row 1 is twice row 0, (2, 4, 6, 8) against (1, 2, 3, 4), so the determinant is 0 without
        // any zero in those rows.
        same_rows.At(1, c) = static_cast<float>(2 * (c + 1));
    }
    Matrix4x4 zero;
    // A default-constructed matrix is the identity, so the zeros must be written out. The fold
    // below builds on that default and changes two elements.
    for (auto& column : zero.m)
        for (float& v : column) v = 0;
    Matrix4x4 fold; // maps z onto x
    fold.At(0, 2) = 1;
    fold.At(2, 2) = 0;
    Matrix4x4 nan_entry;
    // NaN compares false with everything, so a check that merely asks whether the determinant is
    // too small would let it through.
    nan_entry.At(1, 2) = std::nanf("");
    const struct {
        const char* name;
        Matrix4x4 m;
    } cases[] = {
        {"zero scale axis", Matrix4x4::TRS({1, 2, 3}, Quaternion::Euler(30, 60, 90), {1, 0, 1})},
        {"proportional rows", same_rows},
        {"all zero", zero},
        {"z folded onto x, then turned", Matrix4x4::TRS({5, 0, 1}, Quaternion::Euler(30, 60, 90), {2, 2, 2}) * fold},
        {"not a number", nan_entry},
    };
    // Differs from the identity and from zero, so a write to the output on failure would show.
    Matrix4x4 marker = Matrix4x4::TRS({7, 7, 7}, Quaternion::Identity(), Vector3::One());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix4x4 out = marker;
        EXPECT_FALSE(c.m.TryInverse(out));
        EXPECT_TRUE(NearMatrix(out, marker, 0)) << "output was written";
        // Inverse reports failure by returning the identity, which looks like a real answer.
        // Callers that must know the difference need TryInverse.
        EXPECT_TRUE(NearMatrix(c.m.Inverse(), Matrix4x4::Identity(), 0));
    }
}

TEST(MatrixTest, ProjectivePointsAreDividedByW) {
    Matrix4x4 m;
    m.At(3, 2) = 1; // w = z
    m.At(3, 3) = 0;
    // w = z = 2, so (2, 4, 2) is halved. MultiplyPoint3x4 below ignores the last row and leaves
    // the point alone.
    EXPECT_TRUE(Near(m.MultiplyPoint({2, 4, 2}), {1, 2, 1}));
    EXPECT_TRUE(Near(m.MultiplyPoint3x4({2, 4, 2}), {2, 4, 2}));
}

TEST(MatrixTest, EqualityToleratesRoundingOnly) {
    const Matrix4x4 a = Matrix4x4::TRS({1, 2, 3}, Quaternion::Euler(10, 20, 30), Vector3::One());
    Matrix4x4 b = a;
    // The element is 1 and floats there are about 1.2e-7 apart, so this really stores a different
    // value.
    b.At(0, 3) += 1e-6f;
    EXPECT_TRUE(a == b);
    b.At(0, 3) += 1e-2f;
    EXPECT_FALSE(a == b);
}

// ---- colours and small helpers ----------------------------------------------

TEST(ColorTest, FromHex) {
    const struct {
        const char* text;
        bool ok;
        // Not read when ok is false; such rows expect the output to keep its earlier value.
        Color expected;
    } cases[] = {
        {"#FF0000", true, {1, 0, 0, 1}},
        {"#00ff0080", true, {0, 1, 0, 128 / 255.0f}},
        {"#1A2b3C", true, {0x1A / 255.0f, 0x2B / 255.0f, 0x3C / 255.0f, 1}},
        {"#00000000", true, {0, 0, 0, 0}},
        {"", false, {}},
        {"FF0000", false, {}},
        {"#", false, {}},
        {"#FF00", false, {}},
        {"#FF00000", false, {}},   // seven digits
        {"#FF0000001", false, {}}, // nine digits
        {"#FF000000FF", false, {}},
        {"#GG0000", false, {}},
        {"#FF 000", false, {}},
        {" #FF0000", false, {}},
        {"#FF0000 ", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Matches no row's expected colour, so a rejected text that still wrote some channels
        // would be caught.
        Color out{0.25f, 0.5f, 0.75f, 0.125f};
        const Color before = out;
        EXPECT_EQ(Color::FromHex(c.text, out), c.ok);
        const Color want = c.ok ? c.expected : before;
        EXPECT_FLOAT_EQ(out.r, want.r);
        EXPECT_FLOAT_EQ(out.g, want.g);
        EXPECT_FLOAT_EQ(out.b, want.b);
        EXPECT_FLOAT_EQ(out.a, want.a);
    }
    Color out;
    EXPECT_FALSE(Color::FromHex(nullptr, out));
}

TEST(ColorTest, LerpClampsItsParameter) {
    const Color a{0, 0.5f, 1, 1}, b{1, 0.5f, 0, 0};
    const Color mid = Color::Lerp(a, b, 0.25f);
    EXPECT_FLOAT_EQ(mid.r, 0.25f);
    EXPECT_FLOAT_EQ(mid.b, 0.75f);
    EXPECT_FLOAT_EQ(mid.a, 0.75f);
    // Without clamping, red would come out as -3 here and 7 on the next line.
    EXPECT_EQ(Color::Lerp(a, b, -3), a);
    EXPECT_EQ(Color::Lerp(a, b, 7), b);
}

TEST(BoundsTest, EncapsulateGrowsOnlyAsNeeded) {
    // The second triple is the half-size: 1 about the centre 0 spans -1 to 1.
    Bounds b{{0, 0, 0}, {1, 1, 1}};
    b.Encapsulate({0.5f, -0.5f, 0});
    EXPECT_TRUE(Near(b.min(), {-1, -1, -1}));
    EXPECT_TRUE(Near(b.max(), {1, 1, 1}));
    b.Encapsulate({3, -2, 0});
    EXPECT_TRUE(Near(b.min(), {-1, -2, -1}));
    EXPECT_TRUE(Near(b.max(), {3, 1, 1}));
    // The centre moves to the middle of the grown box: x = (-1 + 3) / 2 and y = (-2 + 1) / 2.
    EXPECT_TRUE(Near(b.center, {1, -0.5f, 0}));
}

TEST(VectorTest, NormalizedOfZeroIsZero) {
    EXPECT_TRUE(Near(Vector3{3, 0, 4}.Normalized(), {0.6f, 0, 0.8f}));
    // Dividing by a zero length would give NaN, so zero vectors must come back as they are.
    EXPECT_EQ(Vector3{}.Normalized(), Vector3{});
    EXPECT_EQ(Vector2{}.Normalized(), Vector2{});
    EXPECT_FLOAT_EQ(Vector2(0, -5).Normalized().y, -1.0f);
}

TEST(SmoothDampTest, SettlesOnTheTargetWithoutOvershoot) {
    for (float start : {0.0f, 250.0f}) {
        SCOPED_TRACE(start);
        const float target = 100;
        float value = start, velocity = 0;
        float prev_distance = std::fabs(target - value);
        // 120 frames of 1/60 s make 2 s, ten times the smooth time. velocity is both read and
        // updated by each call, so it has to live outside the loop.
        for (int i = 0; i < 120; ++i) {
            value = SmoothDamp(value, target, velocity, 0.2f, INFINITY, 1.0f / 60);
            const float distance = std::fabs(target - value);
            EXPECT_LE(distance, prev_distance + 1e-4f) << "frame " << i;
            EXPECT_TRUE(start < target ? value <= target : value >= target) << "overshoot at frame " << i;
            prev_distance = distance;
        }
        EXPECT_NEAR(value, target, 0.05f);
    }
}

TEST(SmoothDampTest, AStepPastTheTargetStopsOnItAtRest) {
    float velocity = 100; // flung towards the target far too fast
    EXPECT_FLOAT_EQ(SmoothDamp(0, 1, velocity, 0.3f, INFINITY, 0.1f), 1.0f);
    // The speed must be dropped with the overshoot, or the next call would start by carrying the
    // value past the target.
    EXPECT_FLOAT_EQ(velocity, 0.0f);
    velocity = -100;
    EXPECT_FLOAT_EQ(SmoothDamp(5, 4, velocity, 0.3f, INFINITY, 0.1f), 4.0f);
    EXPECT_FLOAT_EQ(velocity, 0.0f);
}

TEST(SmoothDampTest, RoughlyIndependentOfTheFrameRate) {
    // Each series needs its own velocity. Both cover half a second, as 30 / 60 = 15 / 30.
    float fast = 0, fast_v = 0, slow = 0, slow_v = 0;
    for (int i = 0; i < 30; ++i) fast = SmoothDamp(fast, 10, fast_v, 0.3f, INFINITY, 1.0f / 60);
    for (int i = 0; i < 15; ++i) slow = SmoothDamp(slow, 10, slow_v, 0.3f, INFINITY, 1.0f / 30);
    EXPECT_GT(fast, 5.0f); // it has moved a fair way in half a second
    EXPECT_NEAR(fast, slow, 0.1f);
    EXPECT_NEAR(fast_v, slow_v, 0.5f);
}

TEST(SmoothDampTest, MaxSpeedLimitsTheStep) {
    float velocity = 0;
    const float value = SmoothDamp(0, 1000, velocity, 0.1f, 10, 0.1f);
    // The spring may pull at most max_speed * smooth_time away: 1 unit here.
    EXPECT_GT(value, 0.0f);
    EXPECT_LE(value, 1.0f);
    float free_velocity = 0;
    // The same step without a limit goes much further, which shows that max_speed held back the
    // one above.
    EXPECT_GT(SmoothDamp(0, 1000, free_velocity, 0.1f, INFINITY, 0.1f), 100.0f);
    // A spring released while moving keeps its speed as an input.
    float moving = 50;
    // Value and target are equal, so the movement comes from the incoming speed alone, while the
    // spring already slows it.
    const float pushed = SmoothDamp(0, 0, moving, 0.5f, INFINITY, 0.02f);
    EXPECT_GT(pushed, 0.0f);
    EXPECT_LT(moving, 50.0f);
}

TEST(PrintingTest, ValuesPrintReadably) {
    std::ostringstream os;
    os << Vector2{1, 2} << ' ' << Vector3{1, 2.5f, -3} << ' ' << Rect{1, 2, 3, 4};
    EXPECT_EQ(os.str(), "(1, 2) (1, 2.5, -3) (x:1, y:2, width:3, height:4)");
}

} // namespace
} // namespace engine::core
