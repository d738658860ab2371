# The two commands of the README, and the steps they are made of.
.PHONY: all deps build test run pictures bench dist clean

all: build

deps:
	@sh scripts/install-deps.sh

build: deps
	@sh scripts/build.sh i686 x86_64

test: deps
	@sh scripts/test.sh

run: deps
	@sh scripts/run.sh

# The README's pictures, from a real run of the end-to-end driver.
pictures: deps
	@sh scripts/pictures.sh

# The scan against the floor of its work, and the program's start and memory;
# BENCH_ARGS, e.g. "--turns 11", go to the benchmark.
bench: deps
	@sh scripts/bench.sh $(BENCH_ARGS)

# The release: both programs, built from the tree, in two zips with their checksums.
dist: deps
	@sh scripts/dist.sh

clean:
	rm -rf build
