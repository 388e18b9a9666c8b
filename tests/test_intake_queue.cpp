// The queue between pastes and drops and the decode worker: newest first,
// fewer decodes, and always the picture that decoding everything in order
// would leave. The worker's part is played here step by step: a candidate
// "decodes" when its bytes begin with 'G', and becomes a 1 x 1 picture whose
// pixel is the number after the 'G'.
#include "render/image.h"
#include "viewer/intake_queue.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

// Plays the window, the clipboard reader and the decode worker against one real IntakeQueue on a
// single thread, so the order of calls alone fixes each interleaving. QueueDriver hands in
// requests with paste, drop and clip, answers a clipboard paste with begin_read then end_read,
// decodes with take then finish, and installs results with collect. Along the way it records what
// was begun, shown and refused. One test replays written scripts and compares all three records;
// the other makes random scripts and compares the final picture with a simple in-order model. Both
// drain the queue before comparing, since earlier results may still change.
static String heap_copy(const std::string &text)
{
    char *data = (char *)os_alloc((uint32_t)text.size() + 1);
    memcpy(data, text.data(), text.size());
    data[text.size()] = 0;
    return String{(int64_t)text.size(), data};
}

// At most one decode runs and one clipboard read is open at a time. The two flags keep that rule:
// a take, finish, begin_read or end_read that does not fit the moment does nothing, so scripts may
// issue steps in any order.
struct QueueDriver {
    IntakeQueue queue;
    IntakeCandidate running;
    bool is_running = false;
    std::vector<std::string> taken;     // every candidate the worker began, in order
    int32_t shown = -1;                 // the pixel of the picture installed last
    std::string word;                   // the last refusal, as its kind's number
    uint32_t reading = 0;               // the paste whose clipboard is being read
    bool is_reading = false;

    QueueDriver() { intake_queue_init(&queue); }
    ~QueueDriver()
    {
        // Draining first ends a running decode and an open read, and frees a picture still waiting
        // to be collected, before the queue's array goes.
        drain();
        os_free(queue.items);
    }

    void paste(const std::string &bytes) { ASSERT_TRUE(intake_queue_submit_bytes(&queue, heap_copy(bytes))); }
    void drop(const std::vector<std::string> &files)
    {
        // Names lie end to end, each closed by a zero byte: {"G1", "G2"} gives 6 bytes and a count
        // of 2. The list dies on return, so nothing may keep pointing into it.
        std::string list;
        for (const std::string &f : files)
            list += f + '\0';
        ASSERT_TRUE(intake_queue_submit_files(&queue, String{(int64_t)list.size(), (char *)list.data()},
                                              (int32_t)files.size()));
    }
    void clip() { ASSERT_TRUE(intake_queue_submit_paste(&queue)); }
    bool begin_read()
    {
        // The flag is tested first, so an open read's number in `reading` is not overwritten
        // before end_read has used it.
        if (is_reading || !intake_queue_begin_read(&queue, &reading))
            return false;
        is_reading = true;
        return true;
    }
    // The clipboard held: "" nothing, "T" text, "F:a,b" copied files, else picture bytes.
    void end_read(const std::string &content)
    {
        if (!is_reading)
            return;
        is_reading = false;
        IntakeRead read = {};
        // Declared outside the branches because read.files points into it until
        // intake_queue_finish_read returns.
        std::string list;
        if (content.empty()) {
            read.result = 2;
        } else if (content == "T") {
            read.result = 1;
        } else if (content.rfind("F:", 0) == 0) {
            // For "F:B1,G2,B3" the names start at 2, 5 and 8; the last finds no comma and runs to
            // the end at 10, and 11 then stops the loop. That makes 9 bytes and a count of 3.
            for (size_t at = 2; at <= content.size();) {
                size_t comma = content.find(',', at);
                comma = comma == std::string::npos ? content.size() : comma;
                list += content.substr(at, comma - at) + '\0';
                read.file_count++;
                at = comma + 1;
            }
            read.files = String{(int64_t)list.size(), (char *)list.data()};
        } else {
            read.bytes = heap_copy(content + "        "); // a clipboard block of 8 bytes or fewer is no picture
        }
        intake_queue_finish_read(&queue, reading, read);
    }
    bool take()
    {
        if (is_running || !intake_queue_take(&queue, &running))
            return false;
        is_running = true;
        std::string bytes(running.data.data, (size_t)running.data.length);
        // Cuts off the spaces end_read adds, so a clipboard "G2" is recorded just like a pasted
        // one; without a space the whole text is kept.
        taken.push_back(bytes.substr(0, bytes.find(' ')));
        return true;
    }
    // The decode ends: abandoned when asked and `obey` says so, else by its bytes.
    void finish(bool obey = true)
    {
        if (!is_running)
            return;
        is_running = false;
        DecodeReport report = {};
        Image picture = {};
        bool decoded = false;
        // The abandon flag is looked at only here, when the decode ends. With `obey` false the
        // bytes decide, as for a worker that was already done when the request to stop came.
        if (obey && queue.abandon) {
            report.refusal = REFUSAL_ABANDONED;
        } else if (running.data.data[0] == 'G') {
            picture = image_alloc(1, 1);
            picture.data[0] = (uint32_t)atoi(running.data.data + 1);
            decoded = true;
        } else {
            report.refusal = running.data.data[0] == 'W' ? REFUSAL_UNSUPPORTED : REFUSAL_NOT_A_PICTURE;
        }
        // A decoded picture is handed over here and not freed; collect frees it once it has read
        // the pixel.
        intake_queue_finish(&queue, &running, decoded, picture, report);
    }
    // The window's thread between turns.
    void collect()
    {
        IntakeOutcome o = intake_queue_collect(&queue);
        // Picture and refusal are tested separately because one outcome may carry either. When one
        // is absent, `shown` or `word` keeps its earlier value.
        if (o.has_picture) {
            shown = (int32_t)o.picture.data[0];
            image_free(o.picture.data);
        }
        if (o.has_refusal)
            word = std::to_string(o.refusal.refusal);
    }
    void drain(const std::string &clipboard = "T")
    {
        finish();
        for (;;) {
            // Reads go before decodes, since a paste still unread holds back older candidates.
            // begin_read also returns false when a read is already open, so is_reading is asked as
            // well to get that one answered.
            if (begin_read() || is_reading)
                end_read(clipboard);
            else if (take())
                finish();
            else
                break;
        }
        // Collecting once at the end is enough: a picture replaced by a newer one before this
        // point is not meant to be shown.
        collect();
    }
};

TEST(IntakeQueue, SequencesShowWhatDecodingInOrderWouldShow)
{
    enum Op { PASTE, DROP, TAKE, FINISH, COLLECT, CLIP, READ, READ_DONE, QUEUED };
    struct Step {
        Op op;
        std::vector<std::string> what;
    };
    // `shown` is -1 when no picture is installed, `word` is empty when nothing is refused, and
    // `taken` lists a candidate again each time its decode begins again.
    struct Case {
        const char *name;
        std::vector<Step> steps;
        int32_t shown;
        std::vector<std::string> taken;
        std::string word;
    };
    const std::string NOT_A_PICTURE = std::to_string(REFUSAL_NOT_A_PICTURE);
    const std::string UNSUPPORTED = std::to_string(REFUSAL_UNSUPPORTED);
    // Where a failing paste brings the abandoned one back, G1 is running when B2 arrives, so
    // finish reports it abandoned. B2 is taken next and fails, then G1 is taken again and decodes:
    // taken is G1, B2, G1, the pixel is 1 and the word is B2's.
    const Case cases[] = {
        {"one paste", {{PASTE, {"G1"}}}, 1, {"G1"}, ""},
        {"a drop is tried from its last file and stops at the first that decodes",
         {{DROP, {"G1", "G2", "B3", "G4"}}}, 4, {"G4"}, ""},
        {"a drop whose last files fail", {{DROP, {"B1", "G2", "B3", "B4"}}}, 2, {"B4", "B3", "G2"}, ""},
        {"a drop of nothing usable says the most telling word", {{DROP, {"B1", "W2", "B3"}}}, -1,
         {"B3", "W2", "B1"}, UNSUPPORTED},
        {"a newer paste abandons the running decode",
         {{PASTE, {"G1"}}, {TAKE, {}}, {PASTE, {"G2"}}, {FINISH, {}}}, 2, {"G1", "G2"}, ""},
        {"a newer paste that fails brings the abandoned one back",
         {{PASTE, {"G1"}}, {TAKE, {}}, {PASTE, {"B2"}}, {FINISH, {}}}, 1, {"G1", "B2", "G1"}, NOT_A_PICTURE},
        {"the same bytes pasted again are decoded once more, not twice",
         {{PASTE, {"G7"}}, {TAKE, {}}, {PASTE, {"G7"}}, {PASTE, {"G7"}}, {PASTE, {"G7"}}, {QUEUED, {"1"}},
          {FINISH, {}}}, 7, {"G7", "G7"}, ""},
        {"bytes that fail, pasted again while they decode, wait as one candidate",
         {{PASTE, {"B7"}}, {TAKE, {}}, {PASTE, {"B7"}}, {PASTE, {"B7"}}, {QUEUED, {"1"}}, {FINISH, {}}}, -1,
         {"B7", "B7"}, NOT_A_PICTURE},
        {"a picture that finished before it could stop still comes first",
         {{PASTE, {"G1"}}, {TAKE, {}}, {PASTE, {"B2"}}, {DROP, {"B3"}}, {FINISH, {"late"}}}, 1, {"G1", "B3", "B2"},
         NOT_A_PICTURE},
        {"a failed older request says nothing once a newer one came",
         {{PASTE, {"B1"}}, {TAKE, {}}, {PASTE, {"G2"}}}, 2, {"B1", "G2"}, ""},
        {"a picture not yet collected gives way to a newer one",
         {{PASTE, {"G1"}}, {TAKE, {}}, {FINISH, {}}, {PASTE, {"G2"}}, {TAKE, {}}, {FINISH, {}}}, 2, {"G1", "G2"},
         ""},
        {"a drop's word stays with the drop when a paste comes between its files",
         {{DROP, {"B1", "W2"}}, {TAKE, {}}, {PASTE, {"B3"}}, {FINISH, {"late"}}}, -1, {"W2", "B3", "B1"},
         NOT_A_PICTURE},
        {"a paste waits for its clipboard, and nothing older goes before it",
         {{DROP, {"G1"}}, {CLIP, {}}, {TAKE, {}}, {READ, {}}, {READ_DONE, {"G2"}}}, 2, {"G2"}, ""},
        {"pastes made before a read are read once", {{CLIP, {}}, {CLIP, {}}, {CLIP, {}}, {READ, {}},
         {READ_DONE, {"G3"}}}, 3, {"G3"}, ""},
        {"a paste of text says so and the picture before it stays",
         {{DROP, {"G1"}}, {CLIP, {}}, {READ, {}}, {READ_DONE, {"T"}}}, 1, {"G1"}, NOT_A_PICTURE},
        {"an empty clipboard says so", {{CLIP, {}}, {READ, {}}, {READ_DONE, {""}}}, -1, {},
         std::to_string(REFUSAL_NOTHING_TO_PASTE)},
        {"a paste made during a read waits for a read of its own",
         {{CLIP, {}}, {READ, {}}, {CLIP, {}}, {READ_DONE, {"G1"}}, {READ, {}}, {READ_DONE, {"T"}}}, 1, {"G1"},
         NOT_A_PICTURE},
        {"copied files are tried as a drop", {{CLIP, {}}, {READ, {}}, {READ_DONE, {"F:B1,G2,B3"}}}, 2,
         {"B3", "G2"}, ""},
        {"a drop during a drop", {{DROP, {"G1", "G2"}}, {TAKE, {}}, {DROP, {"B3", "G4", "B5"}}}, 4,
         {"G2", "B5", "G4"}, ""},
    };
    for (const Case &c : cases) {
        QueueDriver d;
        for (const Step &s : c.steps) {
            switch (s.op) {
            case PASTE: d.paste(s.what[0]); break;
            case DROP: d.drop(s.what); break;
            case TAKE: d.take(); break;
            // Any argument, such as "late", makes `what` non-empty and so passes obey as false.
            case FINISH: d.finish(s.what.empty()); break;
            case COLLECT: d.collect(); break;
            case CLIP: d.clip(); break;
            case READ: d.begin_read(); break;
            case READ_DONE: d.end_read(s.what[0]); break;
            case QUEUED: EXPECT_EQ(d.queue.count, atoi(s.what[0].c_str())) << c.name; break;
            }
        }
        // Clipboard pastes left unread are answered as text here. An unexpected extra read would
        // therefore leave a refusal in `word`, which is how the case of three pastes read once
        // would notice it.
        d.drain();
        EXPECT_EQ(d.shown, c.shown) << c.name;
        EXPECT_EQ(d.taken, c.taken) << c.name;
        EXPECT_EQ(d.word, c.word) << c.name;
        EXPECT_FALSE(d.queue.busy) << c.name;
    }
}

// Random pastes (of bytes, and of the clipboard, read later), drops and
// worker steps: the picture that ends up showing is always the last one
// that an in-order decode of every request would install. A clipboard
// paste stands for what the read that served it found.
TEST(IntakeQueue, AnyInterleavingEndsOnTheInOrderPicture)
{
    const int32_t PENDING = -2, NONE = -1;
    // The seed is fixed and the generator's output is set by the C++ standard, so a failing run
    // comes back on each execution. The generator carries on from run to run, so a run cannot be
    // repeated without those before it.
    std::mt19937 random(12345);
    for (int run = 0; run < 20000; run++) {
        QueueDriver d;
        // One entry per request, so a drop of four files adds one. Entry r - 1 belongs to the
        // queue's request number r, which the clipboard branch relies on.
        std::vector<int32_t> shows; // per request, in order: the picture it would show, NONE, or PENDING
        int32_t next = 1;
        int steps = 1 + (int)(random() % 14);
        for (int i = 0; i < steps; i++) {
            uint32_t pick = random() % 9;
            if (pick <= 1) {
                std::vector<std::string> files;
                int n = pick == 0 ? 1 : 1 + (int)(random() % 4);
                // A drop shows its last file that decodes: G1, B0, G2, B0 gives 2, and a drop with
                // only bad files gives NONE.
                int32_t last_good = NONE;
                for (int f = 0; f < n; f++) {
                    bool good = random() % 2;
                    int32_t id = good ? next++ : 0;
                    files.push_back((good ? "G" : "B") + std::to_string(id));
                    if (good)
                        last_good = id;
                }
                if (n == 1 && random() % 2)
                    d.paste(files[0]);
                else
                    d.drop(files);
                shows.push_back(last_good);
            } else if (pick == 2) {
                d.take();
            } else if (pick == 3) {
                d.finish(random() % 4 != 0);
            } else if (pick == 4) {
                d.collect();
            } else if (pick == 5) {
                d.clip();
                shows.push_back(PENDING);
            } else if (pick == 6) {
                d.begin_read();
            } else if (pick == 7 && d.is_reading) {
                bool good = random() % 2;
                int32_t id = good ? next++ : 0;
                // One read serves each paste still pending up to the number being read. Pastes
                // made after the read began have higher numbers and stay PENDING for a later read.
                for (uint32_t r = 1; r <= d.reading; r++)
                    if (shows[r - 1] == PENDING)
                        shows[r - 1] = good ? id : NONE;
                d.end_read(good ? "G" + std::to_string(id) : "T");
            } else if (!d.taken.empty()) {
                // Pick 8 lands here, and so does 7 when no read is open. The repeat keeps its old
                // number, so the newest request can have a smaller pixel than an earlier one.
                std::string again = d.taken.back(); // the same bytes again
                d.paste(again);
                shows.push_back(again[0] == 'G' ? atoi(again.c_str() + 1) : NONE);
            }
        }
        d.drain(); // what is still unread reads as text
        int32_t expected = NONE;
        // The last entry wins, not the largest: 1, 2, 1 expects 1. PENDING and NONE are both
        // negative and are skipped, and with no picture at all the result is -1, the value `shown`
        // starts with.
        for (int32_t show : shows)
            if (show >= 0)
                expected = show;
        ASSERT_EQ(d.shown, expected) << "run " << run;
    }
}
