#pragma once
// The 2 x 3 affine matrix of the drawing code: six doubles [a b c d e f] in PDF order. A point
// (x, y) maps to (a*x + c*y + e, b*x + d*y + f). Products are in PDF row-vector order: the
// product of A and B is the transformation that applies A first and B after it, so a page's
// "cm" operator gives CTM' = MultiplyMatrix(M, CTM).
//
// Both operations are the plain formulas below and nothing else: no inverse is formed, so a
// singular matrix is as valid an operand as any (it maps every point onto a line or a point).
// InvertMatrix is the one place an inverse is formed, for callers that map device points back.
// Non-finite operands give non-finite results; the recorded shapes (PDFGenericShape.h) keep such
// points away from a surface.
#include <array>
#include <cmath>

using TPDFMatrix = std::array<double, 6>;

struct TPDFPoint {
  double X = 0;
  double Y = 0;
  friend bool operator==(const TPDFPoint&, const TPDFPoint&) = default;
};

inline constexpr TPDFMatrix PDFIdentityMatrix = {1, 0, 0, 1, 0, 0};

// Result = A x B: A applied first, then B. Both operands are copied before the product is
// formed, so Result may be A or B.
inline void MultiplyMatrix(TPDFMatrix& Result, const TPDFMatrix& A, const TPDFMatrix& B) {
  const TPDFMatrix L = A;
  const TPDFMatrix R = B;
  Result[0] = L[0] * R[0] + L[1] * R[2];
  Result[1] = L[0] * R[1] + L[1] * R[3];
  Result[2] = L[2] * R[0] + L[3] * R[2];
  Result[3] = L[2] * R[1] + L[3] * R[3];
  Result[4] = L[4] * R[0] + L[5] * R[2] + R[4];
  Result[5] = L[4] * R[1] + L[5] * R[3] + R[5];
}

// The point mapped through the matrix.
inline TPDFPoint TransformPoint(const TPDFMatrix& M, const TPDFPoint& P) {
  return {M[0] * P.X + M[2] * P.Y + M[4], M[1] * P.X + M[3] * P.Y + M[5]};
}

// Whether every entry of the matrix is a finite number.
inline bool MatrixIsFinite(const TPDFMatrix& M) {
  for (double V : M)
    if (!std::isfinite(V)) return false;
  return true;
}

// The inverse of M into R; false (R unspecified) when M is singular (determinant below 1e-14 in
// magnitude) or an entry of either is not finite.
inline bool InvertMatrix(const TPDFMatrix& M, TPDFMatrix& R) {
  const double Det = M[0] * M[3] - M[1] * M[2];
  if (!std::isfinite(Det) || std::fabs(Det) < 1e-14) return false;
  R[0] = M[3] / Det;
  R[1] = -M[1] / Det;
  R[2] = -M[2] / Det;
  R[3] = M[0] / Det;
  R[4] = -(M[4] * R[0] + M[5] * R[2]);
  R[5] = -(M[4] * R[1] + M[5] * R[3]);
  return MatrixIsFinite(R);
}
