// The PostScript calculator function (type 4).
//
// The program text is split into tokens once. Running the tokens gives the same result as reading
// the text afresh: a "{" collects its block (up to the matching "}") into the list of collected
// blocks, and if/ifelse run the first collected block in place, which is what inserting the
// block's text at the current position does. Every token runs at most once per evaluation, and
// blocks run on an explicit frame stack, so no program can recurse or loop.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "engine/core/OrvelPDFUtils.h"
#include "engine/render/PDFFunction.h"
#include "platform/WorkMeter.h"

namespace {

// The first four codes are the implementation's own: opNumber carries a value, opOpen and opClose
// mark braces, and opIgnore stands for any lowercase word that names no operator and runs as a
// no-op.
enum TCalcOp : int32_t {
  opNumber,
  opOpen,
  opClose,
  opIgnore,
  opAdd, opSub, opMul, opDiv, opIdiv, opMod, opNeg, opAbs, opCeiling, opFloor, opRound, opTruncate,
  opCvi, opCvr, opSqrt, opSin, opCos, opAtan, opExp, opLn, opLog,
  opEq, opNe, opGt, opGe, opLt, opLe, opAnd, opOr, opXor, opNot, opBitshift, opTrue, opFalse,
  opPop, opExch, opDup, opCopy, opIndex, opRoll, opIf, opIfelse,
};

struct TOperatorName {
  const char* Name;
  TCalcOp Op;
};

// Compile searches this table linearly by exact name, so an operator's position here does not
// matter.
constexpr TOperatorName Operators[] = {
    {"add", opAdd}, {"sub", opSub}, {"mul", opMul}, {"div", opDiv}, {"idiv", opIdiv}, {"mod", opMod},
    {"neg", opNeg}, {"abs", opAbs}, {"ceiling", opCeiling}, {"floor", opFloor}, {"round", opRound},
    {"truncate", opTruncate}, {"cvi", opCvi}, {"cvr", opCvr}, {"sqrt", opSqrt}, {"sin", opSin},
    {"cos", opCos}, {"atan", opAtan}, {"exp", opExp}, {"ln", opLn}, {"log", opLog}, {"eq", opEq},
    {"ne", opNe}, {"gt", opGt}, {"ge", opGe}, {"lt", opLt}, {"le", opLe}, {"and", opAnd}, {"or", opOr},
    {"xor", opXor}, {"not", opNot}, {"bitshift", opBitshift}, {"true", opTrue}, {"false", opFalse},
    {"pop", opPop}, {"exch", opExch}, {"dup", opDup}, {"copy", opCopy}, {"index", opIndex},
    {"roll", opRoll}, {"if", opIf}, {"ifelse", opIfelse},
};

// NUL, tab, line feed, form feed, carriage return and space separate tokens, as do the braces.
bool IsCalcWhite(char C) { return C == 0 || C == 9 || C == 10 || C == 12 || C == 13 || C == 32; }

// sin and cos take degrees, and atan returns degrees, so the angles are converted through Pi.
constexpr double Pi = 3.14159265358979323846;

// A popped value as an integer operand: rounded to nearest (halves to even), saturated to the
// 32-bit range; NaN gives 0.
int32_t ToInteger(double V) {
  if (std::isnan(V)) return 0;
  V = std::nearbyint(V);
  if (V >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (V <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(V);
}

// A 64-bit integer result saturated to the 32-bit range.
double Saturate(int64_t V) {
  // idiv and mod compute in 64 bits so that -2147483648 -1 idiv gives 2147483648, which is then
  // clamped to 2147483647.
  return static_cast<double>(std::clamp<int64_t>(V, std::numeric_limits<int32_t>::min(),
                                                 std::numeric_limits<int32_t>::max()));
}

}  // namespace

// One leading "{" is removed only when it is the very first byte, and the text is cut at the last
// "}". For example, "{ 2 mul }" becomes " 2 mul ".
TPDFType4Function::TPDFType4Function(TPDFDictionary* Dict, std::string Data, const TPDFObjectLookup& Lookup)
    : TPDFFunction(Dict, std::move(Data), Lookup) {
  Program = StreamData;
  if (!Program.empty() && Program.front() == '{') Program.erase(0, 1);
  size_t Last = Program.rfind('}');
  if (Last != std::string::npos) Program.resize(Last);
  Compile();
}

// Compile makes a single pass. Open works as a stack, so each "}" closes the innermost "{".
// BlockEnd is set to the index the "}" token is about to take, so a block spans the tokens
// strictly between its braces.
void TPDFType4Function::Compile() {
  const std::string_view Text = Program;
  std::vector<size_t> Open;  // indexes of the "{" tokens not yet matched
  size_t P = 0;
  while (P < Text.size()) {
    // At the limit, the whole program is dropped rather than cut short, and IsValid reports it.
    if (Tokens.size() >= MaxTokens) {
      IsValid = false;
      Tokens.clear();
      return;
    }
    char C = Text[P];
    if (IsCalcWhite(C)) {
      ++P;
      continue;
    }
    if (C == '{') {
      Open.push_back(Tokens.size());
      Tokens.push_back({opOpen, 0, 0});
      ++P;
      continue;
    }
    if (C == '}') {
      // An unmatched "}" still becomes an opClose token, which runs as a no-op.
      if (!Open.empty()) {
        Tokens[Open.back()].BlockEnd = static_cast<int32_t>(Tokens.size());
        Open.pop_back();
      }
      Tokens.push_back({opClose, 0, 0});
      ++P;
      continue;
    }
    size_t Start = P;
    while (P < Text.size() && !IsCalcWhite(Text[P]) && Text[P] != '{' && Text[P] != '}') ++P;
    std::string_view Word = Text.substr(Start, P - Start);
    // Word is never empty here, because C is neither white space nor a brace. Any word that does
    // not start with a lowercase letter is read as a number, for example "-1.5" or ".5".
    if (Word[0] < 'a' || Word[0] > 'z') {
      Tokens.push_back({opNumber, StrToFloatPDF(Word), 0});
      continue;
    }
    TCalcOp Op = opIgnore;
    for (const auto& O : Operators)
      if (Word == O.Name) {
        Op = O.Op;
        break;
      }
    Tokens.push_back({Op, 0, 0});
  }
  // A "{" without its "}" collects everything to the end of the program.
  for (size_t I : Open) Tokens[I].BlockEnd = static_cast<int32_t>(Tokens.size());
}

// Inputs are pushed in order, so the last input is on top. The program then runs frame by frame,
// and the outputs are taken from the final stack.
void TPDFType4Function::Evaluate(const TPDFDoubleArray& Inputs, TPDFDoubleArray& Outputs) {
  Stack.clear();
  // Push fails above 100 entries. Pop on an empty stack gives 0, so missing operands read as 0
  // instead of failing.
  auto Push = [this](double V) {
    if (Stack.size() >= MaxStack) throw EPDFFunctionError("Calculator function: operand stack overflow");
    Stack.push_back(V);
  };
  auto Pop = [this]() -> double {
    if (Stack.empty()) return 0.0;
    double V = Stack.back();
    Stack.pop_back();
    return V;
  };
  auto PopInt = [&Pop]() { return ToInteger(Pop()); };
  // copy and roll both require a count between 0 and the current stack depth.
  auto CheckCount = [this](int32_t N, const char* Op) {
    if (N < 0 || static_cast<size_t>(N) > Stack.size())
      throw EPDFFunctionError(std::string("Calculator function: range check in ") + Op);
  };

  // The steps run are charged to the page's work, also when the evaluation fails.
  struct TCharge {
    int64_t Steps = 0;
    // The destructor also runs while EPDFFunctionError unwinds. Each evaluation costs at least one
    // unit, even when it takes fewer steps than FunctionStepsPerUnit.
    ~TCharge() { plat::ChargeWork(1 + Steps / plat::WorkMeter::FunctionStepsPerUnit); }
  } charge;

  // More than 100 inputs already fail here.
  for (double V : Inputs) Push(V);

  struct TFrame {
    size_t Pos, End;
  };
  struct TBlock {
    size_t Begin, End;
  };
  // Each frame is a range of token indexes [Pos, End). The bottom frame is the whole program.
  // Blocks only records ranges, and a block runs when if/ifelse selects it.
  std::vector<TFrame> Frames{{0, Tokens.size()}};
  std::vector<TBlock> Blocks;  // collected blocks, in order
  // A finished frame is popped before the block's frame is pushed. Because of this, an if at the
  // end of a block does not grow the frame stack.
  auto RunBlock = [&Frames](const TBlock& B) {
    if (Frames.back().Pos >= Frames.back().End) Frames.pop_back();  // nothing left there to return to
    Frames.push_back({B.Begin, B.End});
  };

  while (!Frames.empty()) {
    TFrame& F = Frames.back();
    if (F.Pos >= F.End) {
      Frames.pop_back();
      continue;
    }
    const TToken& T = Tokens[F.Pos++];
    ++charge.Steps;
    switch (static_cast<TCalcOp>(T.Op)) {
      case opNumber: Push(T.Value); break;
      case opOpen: {
        // The block runs up to its "}" (not past the text that holds it).
        size_t End = std::min(static_cast<size_t>(T.BlockEnd), F.End);
        Blocks.push_back({F.Pos, End});
        F.Pos = std::min(End + 1, F.End);
        break;
      }
      case opClose:
      case opIgnore: break;
      case opAdd: { double B = Pop(), A = Pop(); Push(A + B); break; }
      case opSub: { double B = Pop(), A = Pop(); Push(A - B); break; }
      case opMul: { double B = Pop(), A = Pop(); Push(A * B); break; }
      case opDiv: {
        double B = Pop(), A = Pop();
        if (B == 0) throw EPDFFunctionError("Calculator function: division by zero");
        Push(A / B);
        break;
      }
      case opIdiv:
      case opMod: {
        // Operands are rounded first, so 7.6 3 idiv is 8/3, which gives 2. C++ division truncates
        // toward zero and % takes the sign of the dividend, so -7 2 mod gives -1.
        int64_t B = PopInt(), A = PopInt();
        if (B == 0) throw EPDFFunctionError("Calculator function: division by zero");
        Push(Saturate(T.Op == opIdiv ? A / B : A % B));
        break;
      }
      case opNeg: Push(-Pop()); break;
      case opAbs: Push(std::fabs(Pop())); break;
      case opCeiling: Push(std::ceil(Pop())); break;
      case opFloor: Push(std::floor(Pop())); break;
      case opRound: Push(std::nearbyint(Pop())); break;
      case opTruncate:
      // Both operators keep the value as a double without saturation: -2.7 gives -2, and 3e10
      // stays 3e10.
      case opCvi: Push(std::trunc(Pop())); break;
      case opCvr: Push(Pop()); break;
      case opSqrt: Push(std::sqrt(Pop())); break;
      case opSin: Push(std::sin(Pop() * Pi / 180)); break;
      case opCos: Push(std::cos(Pop() * Pi / 180)); break;
      // The operands are numerator then denominator, and the result lies in [0, 360). For example,
      // -1 0 atan gives -90 + 360 = 270.
      case opAtan: {
        double Den = Pop(), Num = Pop();
        double Angle = std::atan2(Num, Den) * 180 / Pi;
        if (Angle < 0) Angle += 360;
        if (Angle >= 360) Angle -= 360;
        Push(Angle);
        break;
      }
      case opExp: { double B = Pop(), A = Pop(); Push(std::pow(A, B)); break; }
      case opLn: Push(std::log(Pop())); break;
      case opLog: Push(std::log10(Pop())); break;
      // Comparisons push 1 or 0. if and ifelse treat only exactly 1 as true.
      case opEq: { double B = Pop(), A = Pop(); Push(A == B ? 1 : 0); break; }
      case opNe: { double B = Pop(), A = Pop(); Push(A != B ? 1 : 0); break; }
      case opGt: { double B = Pop(), A = Pop(); Push(A > B ? 1 : 0); break; }
      case opGe: { double B = Pop(), A = Pop(); Push(A >= B ? 1 : 0); break; }
      case opLt: { double B = Pop(), A = Pop(); Push(A < B ? 1 : 0); break; }
      case opLe: { double B = Pop(), A = Pop(); Push(A <= B ? 1 : 0); break; }
      case opAnd: { int32_t B = PopInt(), A = PopInt(); Push(A & B); break; }
      case opOr: { int32_t B = PopInt(), A = PopInt(); Push(A | B); break; }
      case opXor: { int32_t B = PopInt(), A = PopInt(); Push(A ^ B); break; }
      case opNot: Push(~PopInt()); break;
      // A shift of 32 or more in either direction gives 0. Right shifts are logical because A is
      // unsigned: -8 -1 bitshift gives 0x7FFFFFFC, which is 2147483644.
      case opBitshift: {
        int32_t Shift = PopInt();
        uint32_t A = static_cast<uint32_t>(PopInt());
        uint32_t R = 0;
        if (Shift > 0 && Shift < 32) R = A << Shift;
        else if (Shift < 0 && Shift > -32) R = A >> -Shift;
        else if (Shift == 0) R = A;
        Push(static_cast<int32_t>(R));
        break;
      }
      case opTrue: Push(1); break;
      case opFalse: Push(0); break;
      case opPop: Pop(); break;
      case opExch: { double B = Pop(), A = Pop(); Push(B); Push(A); break; }
      case opDup: { double A = Pop(); Push(A); Push(A); break; }
      case opCopy: {
        int32_t N = PopInt();
        CheckCount(N, "copy");
        // From is fixed before pushing, and Push takes its value by copy, so growing the stack
        // does not disturb the source entries. Example: 1 2 3 2 copy leaves 1 2 3 2 3.
        size_t From = Stack.size() - static_cast<size_t>(N);
        for (size_t I = 0; I < static_cast<size_t>(N); ++I) Push(Stack[From + I]);
        break;
      }
      case opIndex: {
        int32_t N = PopInt();
        // 0 index duplicates the top. N must be smaller than the depth.
        if (N < 0 || static_cast<size_t>(N) >= Stack.size())
          throw EPDFFunctionError("Calculator function: range check in index");
        Push(Stack[Stack.size() - 1 - static_cast<size_t>(N)]);
        break;
      }
      case opRoll: {
        int32_t J = PopInt();
        int32_t N = PopInt();
        CheckCount(N, "roll");
        if (N == 0) break;
        // j > 0 moves the top entry down: a right rotation of the top n entries by j.
        int64_t Shift = ((static_cast<int64_t>(J) % N) + N) % N;
        auto First = Stack.end() - N;
        std::rotate(First, Stack.end() - Shift, Stack.end());
        break;
      }
      case opIf: {
        // if takes every collected block out, so all blocks collected before it are dropped
        // whether or not the first one runs.
        double Condition = Pop();
        std::vector<TBlock> Collected;
        Collected.swap(Blocks);
        if (Condition == 1 && !Collected.empty()) RunBlock(Collected[0]);
        break;
      }
      case opIfelse: {
        // With fewer than two collected blocks, nothing runs, but the condition and the collected
        // blocks are still consumed.
        double Condition = Pop();
        std::vector<TBlock> Collected;
        Collected.swap(Blocks);
        if (Collected.size() >= 2) RunBlock(Condition == 1 ? Collected[0] : Collected[1]);
        break;
      }
      default: break;
    }
  }

  // Outputs fill from the last index down, so the top of the stack becomes the last output.
  // Missing values read as 0, and any extra entries below are ignored.
  Outputs.assign(static_cast<size_t>(OutputCount), 0.0);
  for (size_t J = Outputs.size(); J-- > 0;) Outputs[J] = Pop();
}
